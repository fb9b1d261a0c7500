#pragma once
// AppState: the one record of shared application state, built once by the
// start-up routine and reached through the Application by every command,
// recorder callback and tray task.
//
// Thread rules: any thread. The settings lock is a blocking reader-writer
// lock held only for a few steps and never across an await. Lock order: the
// settings before the database, so nothing waits for the settings while it
// holds the database.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/recorder_link.hpp"
#include "app/start_gate.hpp"
#include "async/semaphore.hpp"
#include "db/database.hpp"
#include "settings/app_settings.hpp"
#include "util/error.hpp"

namespace talvo::app {

class Application;
class RecorderHost;

// The settings in force behind their reader-writer lock.
struct SharedSettings {
  explicit SharedSettings(settings::AppSettings s) : value(std::move(s)) {}
  mutable std::shared_mutex lock;
  settings::AppSettings value;
  // Clip folders in force earlier in this run, oldest first (under the same
  // lock): a recording that began before the user chose another folder
  // still ends in the one it began in.
  std::vector<std::filesystem::path> earlier_clip_folders;
};

class AppState {
 public:
  std::filesystem::path data_dir;
  std::shared_ptr<db::Database> db;
  std::shared_ptr<SharedSettings> settings;
  std::shared_ptr<RecorderLink> recorder;
  // What the recorder reports goes through it (the link holds it too).
  std::shared_ptr<RecorderHost> recorder_host;
  // True while a session the user started by hand is believed to run; shared
  // with the recorder host.
  std::shared_ptr<std::atomic<bool>> manual_session;
  // One permit, held for the whole of an applySettings exchange a command
  // starts, so two of them never overlap.
  std::shared_ptr<async::Semaphore> apply_lock;
  // Opens once the page's first list has been answered (start_gate.hpp).
  std::shared_ptr<StartGate> first_list = std::make_shared<StartGate>();

  // A copy of the settings in force, taken under the read lock.
  settings::AppSettings current_settings() const;
  // The settings' language (read lock, released at once).
  std::string language() const;
};

// Encodes the settings and stores them under the settings key. The caller
// holds whatever lock orders this write against others.
Result<void> store_settings(db::Database& db, const settings::AppSettings& settings);

// Emits settings://changed with the settings' JSON form; failures dropped.
void announce_settings(Application& app, const settings::AppSettings& settings);

// Applies `change` to the settings in force under the write lock and stores
// them while still holding it, so an older copy can never overwrite a newer
// one; then announces them. The change stays in memory when storing fails
// (the error is returned and nothing is announced).
Result<settings::AppSettings> modify_settings(Application& app,
                                              const std::function<void(settings::AppSettings&)>& change);

// Appends the folder to the library folders unless an equal path (compared
// component by component) is listed already. Stored and announced either way.
Result<settings::AppSettings> add_library_folder(Application& app, const std::filesystem::path& folder);

// Asks the recorder to start or stop a manual session. The flag is set
// before anything is sent and cleared again when a start fails.
asio::awaitable<std::optional<RequestFailure>> set_session(Application& app, bool active);

// Stores recordingEnabled (announced), then asks the recorder to resume or
// pause. A storage failure stops before the recorder is asked; a recorder
// failure leaves the new value stored.
asio::awaitable<std::optional<RequestFailure>> set_recording(Application& app, bool enabled);

}  // namespace talvo::app
