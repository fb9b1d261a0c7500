#pragma once
// Starting with the user's session: an XDG autostart entry
// ${XDG_CONFIG_HOME:-~/.config}/autostart/<identifier>.desktop that runs the
// program with one argument.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace talvo::platform {

Result<std::filesystem::path> autostart_entry_path(std::string_view identifier);

// The entry's text; the program path and argument are quoted and escaped as
// desktop entries require, so spaces, quotes, "$" and "%" survive.
std::string autostart_entry_text(std::string_view name, const std::filesystem::path& exe, std::string_view arg);

// Enabled: writes the entry for the running program (replacing any older one
// atomically). Disabled: removes it; a missing entry is no error.
Result<void> set_start_with_login(std::string_view identifier, std::string_view name, bool enabled,
                                  std::string_view arg);

// The running program's path (/proc/self/exe).
Result<std::filesystem::path> current_exe();

}  // namespace talvo::platform
