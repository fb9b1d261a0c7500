#pragma once
// What the program takes of the files the recorder says it wrote: a path
// must name a regular file that really lies (links followed) strictly inside
// a folder the user chose, and a size must be one a file can have. A
// recorder that says otherwise could open the user's other files to the
// pages, make a folder or a pipe a library item, or break every byte total.
//
// Thread rules: any thread; blocking (resolves the path).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "library/real_paths.hpp"

namespace talvo::app {

// More than any file a recorder writes: a size past this is refused.
inline constexpr uint64_t kMaxRecordedBytes = uint64_t{1} << 50;

// Why the path cannot be taken (a text for the standard-error line naming
// it); none when, as a real path, it is a regular file strictly inside one
// of the folders. A directory (a folder itself included), a pipe or a device
// is never taken.
std::optional<std::string_view> recorder_path_refusal(const std::filesystem::path& path,
                                                      const library::RealFolders& folders);

// The first of the folders that holds the file, judged as
// recorder_path_refusal judges it (links followed, strictly inside); none
// when none does.
std::optional<std::filesystem::path> folder_holding(const std::filesystem::path& path,
                                                    const std::vector<std::filesystem::path>& folders);

// True for a refusal the user should hear of: a real file the recorder
// wrote, only not where the user's folders are.
bool refusal_worth_telling(std::string_view why);

}  // namespace talvo::app
