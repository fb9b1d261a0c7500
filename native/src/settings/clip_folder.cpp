/*
 * Joins the two fixed folder names onto a base folder. The path rules are a parameter, so either
 * system's form can be built on any host; default_clip_folder passes the host's own.
 */
#include "settings/clip_folder.hpp"

#include "platform/user_profile.hpp"

namespace talvo::settings {

std::string default_clip_folder_for(const std::optional<std::string>& profile, paths::Rules rules) {
  std::string base = profile ? *profile : std::string(rules == paths::Rules::Windows ? "C:\\" : "/");
  return paths::join(paths::join(base, kVideosFolderName, rules), kClipFolderName, rules);
}

std::filesystem::path default_clip_folder() {
  return default_clip_folder_for(platform::user_profile_folder(), paths::kHostRules);
}

}  // namespace talvo::settings
