#pragma once
// Which built-in "plugin:" commands each window's pages may call. The
// application's own commands are not guarded here.

#include <string>
#include <string_view>

namespace talvo::shell {

// True when a grant names `command` ("plugin:<area>|<name>") for the window
// labelled `window`. Labels and names match exactly.
bool builtin_allowed(std::string_view window, std::string_view command);

// The number of commands granted to a window (for tests and diagnostics).
std::size_t granted_count(std::string_view window);

bool is_builtin(std::string_view command);

// "Command <name> not allowed by ACL"
std::string not_allowed_text(std::string_view command);
// "Command <name> not found"
std::string not_found_text(std::string_view command);

}  // namespace talvo::shell
