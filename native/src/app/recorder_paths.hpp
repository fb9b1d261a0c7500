#pragma once
// What the program takes of the files the recorder says it wrote: a path
// must really lie (links followed) in a folder the recorder writes to, and a
// size must be one a file can have. A recorder that says otherwise could
// open the user's other files to the pages or break every byte total.
//
// Thread rules: any thread; blocking (resolves the path).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "library/real_paths.hpp"

namespace talvo::app {

// More than any file a recorder writes: a size past this is refused.
inline constexpr uint64_t kMaxRecordedBytes = uint64_t{1} << 50;

// Why the path cannot be taken (a text for the standard-error line naming
// it); none when, as a real path, it lies in one of the folders.
std::optional<std::string_view> recorder_path_refusal(const std::filesystem::path& path,
                                                      const library::RealFolders& folders);

}  // namespace talvo::app
