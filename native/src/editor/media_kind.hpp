#pragma once
// Which kind of media a file is, by its extension. The editor opens only
// files of a known kind.

#include <filesystem>
#include <optional>
#include <string_view>

namespace talvo::editor {

// "video", "audio" or "image" by the lower-cased extension; none otherwise.
std::optional<std::string_view> media_kind(const std::filesystem::path& path);

}  // namespace talvo::editor
