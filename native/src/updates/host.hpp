#pragma once
// What the updater needs of the application. The application core implements
// this once over its state, settings, recorder link, shell and async runtime;
// tests implement it with fakes.
//
// Every method may be called from any thread unless it says otherwise, and
// none may throw.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/json/value.hpp"
#include "updates/config.hpp"
#include "updates/state.hpp"

namespace talvo::updates {

// What the recorder's status snapshot says about the user playing.
struct RecorderActivity {
  bool has_state = false;  // the snapshot carries a recorder state
  bool session = false;    // that state names a full recording
  bool game = false;       // that state names a game
};

class UpdateHost {
 public:
  virtual ~UpdateHost() = default;

  // The process's one update record (managed state).
  virtual Updates& updates() = 0;
  // The configuration updaters are built from (embedded_updater_config in the program).
  virtual UpdaterConfig updater_config() = 0;

  // From a fresh copy of the current settings.
  virtual bool auto_update() = 0;
  virtual std::string language() = 0;
  // The message lookup: the text of `key` in `language` (English only for "en").
  virtual std::string translate(std::string_view language, std::string_view key) = 0;

  // Sends an event to every page; a failure is ignored.
  virtual void emit(std::string_view event, const json::Value& payload) = 0;

  // A snapshot of the recorder link's status, reduced to what matters here.
  virtual RecorderActivity recorder_activity() = 0;
  // The window "main" exists and is visible; false when it cannot be asked.
  virtual bool main_window_visible() = 0;
  // An editor export or share copy is being written.
  virtual bool has_open_exports() = 0;

  // Sets the recorder link's shutdown flag and wakes its supervisor; never waits.
  virtual void stop_recorder() = 0;
  // Leaves the event loop and starts this executable again. Must release the
  // single-instance lock before the new instance starts, or it would hand
  // itself over to us and end.
  virtual void restart_application() = 0;
  // Ends the process at once with `code`, running none of our shutdown.
  virtual void exit_process(int code) = 0;

  // Runs fn once after `delay` on a thread that may block (network work).
  virtual void run_after(std::chrono::nanoseconds delay, std::function<void()> fn) = 0;
  // The monotonic clock the progress throttle reads.
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

}  // namespace talvo::updates
