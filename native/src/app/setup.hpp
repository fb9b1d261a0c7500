#pragma once
// The start-up routine: run once on the main thread when the shell's loop is
// ready, before any window exists. In order: the data folder and the
// database, the settings, the folders the pages may read, AppState with the
// running recorder link, the tray, the start-with-login entry, the main
// window, the update tasks and one housekeeping pass.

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

struct SetupOptions {
  // The launch's arguments, the program name included.
  std::vector<std::string> args;
  // The per-user data folder; the platform's folder for the program when none.
  std::optional<std::filesystem::path> data_dir;
  // Starts the recorder link with the host (the program's starts the real
  // recorder client).
  std::function<std::shared_ptr<RecorderLink>(std::shared_ptr<RecorderHost>)> start_recorder;
  // The library's start-up maintenance, run once on the blocking pool.
  std::function<void(Application&)> housekeeping;
  // The library's storage limit after a saved clip.
  std::function<void(Application&, const std::string&)> storage_limit;
};

Result<void> setup(Application& app, const SetupOptions& options);

// Keeps, in order, every folder that exists or that still holds a clip
// folder (component-wise leading part); drops the others.
void retain_library_folders(std::vector<std::filesystem::path>& folders,
                            const std::vector<std::filesystem::path>& clip_folders);

// Opens to the pages the clip folder, the thumbnails folder and every library
// folder, and each video or picture of `files` (the library's clips and
// thumbnails) that lies in none of them, that file alone.
void allow_library_files(Application& app, const settings::AppSettings& s, const std::filesystem::path& data_dir,
                         const std::vector<std::filesystem::path>& files);

// True when one argument (the program name included) is exactly "--autostart".
bool launched_at_startup(const std::vector<std::string>& args);

}  // namespace talvo::app
