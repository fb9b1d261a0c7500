/*
 * Reads HOME and copies it, because getenv's pointer may not outlive a later change to the
 * environment.
 */
#include "platform/user_profile.hpp"

#include <cstdlib>

namespace talvo::platform {

std::optional<std::string> user_profile_folder() {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return std::string(home);
}

}  // namespace talvo::platform
