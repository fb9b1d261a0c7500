#pragma once
// The start-up routine: run once on the main thread when the shell's loop is
// ready, before any window exists. In order: the data folder and the
// database, the settings, the folders the pages may read, AppState with the
// running recorder link, and the main window (shown unless the start is an
// autostart or minimised). What the first paint does not need follows once
// the page has asked for its document: the tray, the start-with-login entry,
// the update tasks and one housekeeping pass. A tray that cannot be built is
// then a failed start-up still: its error on standard error and the failure
// page in the main window.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/recorder_link.hpp"
#include "settings/app_settings.hpp"
#include "util/error.hpp"

namespace talvo::app {

class Application;
class RecorderHost;
class ShellServices;

struct SetupOptions {
  // The launch's arguments, the program name included.
  std::vector<std::string> args;
  // The per-user data folder; the platform's folder for the program when none.
  std::optional<std::filesystem::path> data_dir;
  // Starts the recorder link with the host (the program's starts the real
  // recorder client).
  std::function<std::shared_ptr<RecorderLink>(std::shared_ptr<RecorderHost>)> start_recorder;
  // The library's start-up maintenance, run once on the blocking pool once
  // the page's first list has been answered, or `housekeeping_limit` after
  // the first page at the latest (without a limit, only after that list).
  std::function<void(Application&)> housekeeping;
  std::optional<std::chrono::milliseconds> housekeeping_limit;
  // The library's storage limit after a saved clip.
  std::function<void(Application&, const std::string&)> storage_limit;
  // Runs a step of what start-up leaves for later (the program's waits for
  // the main window's first page document); none runs each step at once.
  std::function<void(std::function<void()>)> after_first_page;
};

Result<void> setup(Application& app, const SetupOptions& options);

// Keeps, in order, every folder that exists or that still holds a clip
// folder (component-wise leading part); drops the others.
void retain_library_folders(std::vector<std::filesystem::path>& folders,
                            const std::vector<std::filesystem::path>& clip_folders);

// The folders the pages may open as a whole: the clip folder, the
// thumbnails folder and every library folder.
std::vector<std::filesystem::path> library_folders_to_open(const settings::AppSettings& s,
                                                           const std::filesystem::path& data_dir);

// Opens to the pages each video or picture of `files` (the library's clips
// and thumbnails) that lies in none of `folders`, that file alone.
void allow_files_outside(ShellServices& shell, const std::vector<std::filesystem::path>& folders,
                         const std::vector<std::filesystem::path>& files);

// True when one argument (the program name included) is exactly "--autostart".
bool launched_at_startup(const std::vector<std::string>& args);

}  // namespace talvo::app
