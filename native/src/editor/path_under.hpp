#pragma once
// Whether a canonical path lies inside one of a list of folders.

#include <filesystem>
#include <optional>
#include <vector>

namespace talvo::editor {

// The final path of an existing file or folder (absolute, every link
// followed); none when it cannot be resolved.
std::optional<std::filesystem::path> canonical_or_none(const std::filesystem::path& path);

// True when, for some folder in list order, the folder can be made canonical
// and the path lies under it component by component (the folder itself
// included). Folders that cannot be made canonical (gone, unreachable) are
// skipped. Blocking: resolves every folder on the file system.
bool path_under_any(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& canonical);

}  // namespace talvo::editor
