#pragma once
// The user's profile folder (the folder that holds Videos, Documents, ...).

#include <optional>
#include <string>

namespace talvo::platform {

// Any thread: reads the process environment. The folder's text exactly as the
// environment gives it (an empty text included); none when it is not set.
std::optional<std::string> user_profile_folder();

}  // namespace talvo::platform
