#pragma once
// What the user sees when the program cannot start, or starts but cannot read
// its library: a page in the main window with the error and where the
// database is, in Spanish and then in English (the settings, and so the
// language, may be what could not be read). Nothing here touches the
// database: a damaged file is left exactly as it was, for the user to keep,
// repair or move away.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace talvo::app {

class Application;
class ShellServices;

// The whole document; `database` is none when its folder could not be found.
std::string startup_failure_page(std::string_view error, const std::optional<std::filesystem::path>& database);

// Shows that page for the database in `data_dir` (none when that folder
// could not be found); closing it ends the program with code 1.
void show_startup_failure(ShellServices& shell, const Error& error,
                          const std::optional<std::filesystem::path>& data_dir);

// The page's first call (bootstrap) failed, so its window would stay an empty
// frame: one line on standard error, and the failure page instead.
void show_library_failure(Application& app, const Error& error);

}  // namespace talvo::app
