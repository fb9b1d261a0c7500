#pragma once
// The update state the page shows, and the process's one shared update record.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/json/value.hpp"
#include "updates/updater.hpp"

namespace talvo::updates {

struct UpdateIdle {};
struct UpdateChecking {};
struct UpdateUpToDate {};
struct UpdateDownloading {
  std::string version;
  double progress = 0.0;
};
struct UpdateReady {
  std::string version;
  std::optional<std::string> notes;
};
struct UpdateInstalling {
  std::string version;
};
struct UpdateFailed {
  std::string message;
};

using UpdateState = std::variant<UpdateIdle, UpdateChecking, UpdateUpToDate, UpdateDownloading, UpdateReady,
                                 UpdateInstalling, UpdateFailed>;

// The page's form: "state" first, then the variant's own fields in order, e.g.
// {"state":"downloading","version":"0.3.0","progress":0.0}. The value keeps
// its members in that order (an unsorted object): write it, do not look keys up in it.
json::Value to_value(const UpdateState& state);
std::string to_text(const UpdateState& state);
// The variant's name ("idle", "upToDate", ...).
std::string_view state_name(const UpdateState& state);

// A verified installer waiting to be installed, in a private file that goes
// away with this value (unless the installer was started from it).
struct DownloadedUpdate {
  UpdateRecord record;
  platform::PrivateFile installer;
};

// The waits of the automatic tasks and the installation. Tests shrink them.
struct UpdateTimings {
  std::chrono::nanoseconds first_check = std::chrono::seconds(30);
  std::chrono::nanoseconds check_every = std::chrono::hours(4);
  std::chrono::nanoseconds install_every = std::chrono::seconds(60);
  std::chrono::nanoseconds install_delay = std::chrono::milliseconds(3500);
  std::chrono::nanoseconds progress_every = std::chrono::milliseconds(250);
};

// One per process (managed application state). Lock order: downloaded before
// state; the state lock is never held while emitting.
struct Updates {
  explicit Updates(UpdateTimings t = {}) : timings(t) {}

  std::mutex state_mutex;
  UpdateState state = UpdateIdle{};

  std::mutex downloaded_mutex;
  std::optional<DownloadedUpdate> downloaded;

  // Set by whoever runs an update check, so two never run at once.
  std::atomic<bool> busy{false};

  const UpdateTimings timings;

  UpdateState current() {
    std::lock_guard lock(state_mutex);
    return state;
  }
};

}  // namespace talvo::updates
