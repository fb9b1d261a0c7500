#pragma once
// What the user sees when the program cannot start, or starts but cannot read
// its library: a page in the main window with the error and where the
// database is, in Spanish and then in English (the settings, and so the
// language, may be what could not be read). Nothing here touches the
// database: a damaged file is left exactly as it was, for the user to keep,
// repair or move away. When the disk that holds the library is full, the
// page says that instead, with the folder and the room left, and asks the
// user to free space: the library is not damaged and must not be moved away
// for it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace talvo::app {

class Application;
class ShellServices;

// A full disk under the data folder, as found when start-up failed.
struct SpaceShortage {
  std::filesystem::path folder;  // the data folder, or its nearest existing parent
  uint64_t available = 0;
  uint64_t total = 0;
};

// Blocking: tries to make a small file there. None when there is room (or
// the folder cannot be examined).
std::optional<SpaceShortage> space_shortage(const std::filesystem::path& data_dir);

// "0 B", "950 KB", "1,5 GB" (Spanish) or "1.5 GB" (English): units of 1,024.
std::string size_text(uint64_t bytes, bool spanish);

// The whole document; `database` is none when its folder could not be found.
std::string startup_failure_page(std::string_view error, const std::optional<std::filesystem::path>& database,
                                 const std::optional<SpaceShortage>& space = std::nullopt);

// Shows that page for the database in `data_dir` (none when that folder
// could not be found); closing it ends the program with code 1.
void show_startup_failure(ShellServices& shell, const Error& error,
                          const std::optional<std::filesystem::path>& data_dir);

// The page's first call (bootstrap) failed, so its window would stay an empty
// frame: one line on standard error, and the failure page instead.
void show_library_failure(Application& app, const Error& error);

}  // namespace talvo::app
