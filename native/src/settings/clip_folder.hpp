#pragma once
// Where clips go when the user has not chosen a folder: "TALVO Clips" inside
// the "Videos" folder of the user's profile. Neither created nor checked here.

#include <filesystem>
#include <optional>
#include <string>

#include "util/paths.hpp"

namespace talvo::settings {

inline constexpr std::string_view kVideosFolderName = "Videos";
inline constexpr std::string_view kClipFolderName = "TALVO Clips";

// Any thread: reads the environment. The host's rules and profile folder.
std::filesystem::path default_clip_folder();

// The same from a given profile folder (taken unchanged, an empty one giving a
// relative result); without one, the root of the system drive ("C:\" or "/").
std::string default_clip_folder_for(const std::optional<std::string>& profile, paths::Rules rules);

}  // namespace talvo::settings
