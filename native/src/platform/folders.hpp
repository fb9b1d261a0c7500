#pragma once
// Per-user folders the program keeps its files in.

#include <filesystem>
#include <string_view>

#include "util/error.hpp"

namespace talvo::platform {

// The user's profile folder (HOME).
Result<std::filesystem::path> home_folder();

// The application's own data folder: ${XDG_DATA_HOME:-$HOME/.local/share}/<identifier>.
// Not created here.
Result<std::filesystem::path> data_folder(std::string_view identifier);

// A private folder for sockets: $XDG_RUNTIME_DIR when set, else /tmp/talvo-UID,
// created 0700 and refused unless we own it and nobody else can enter it.
Result<std::filesystem::path> runtime_folder();

}  // namespace talvo::platform
