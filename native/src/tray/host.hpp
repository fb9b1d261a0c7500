#pragma once
// What the tray needs of the application. The application core implements
// this over its state, settings, recorder link and shell; tests use fakes.
//
// Thread rules are per method. None may throw.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json/value.hpp"

namespace talvo::tray {

class TrayItems;

// The recorder link's status as the tray reads it (a RecorderStatus reduced).
enum class RecorderStateKind { Starting, Idle, Recording, Paused, Error };
struct TrayGame {
  std::string id;
  std::string name;
};
struct TrayRecorderState {
  RecorderStateKind state = RecorderStateKind::Starting;
  std::optional<TrayGame> game;  // the state's game, not the session's
  bool session = false;          // the state names a full recording
};
struct TrayStatus {
  bool connected = false;
  std::optional<TrayRecorderState> state;
};

// How a recorder request failed: the link's own kinds, or anything else
// (the recorder's refusal, a storage failure).
enum class FailureKind { NotRunning, Restarting, Disconnected, Timeout, Other };
struct ActionFailure {
  FailureKind kind = FailureKind::Other;
  std::string text;  // the whole error chain joined by ": "
};
// None on success.
using ActionResult = std::optional<ActionFailure>;
using ActionDone = std::function<void(ActionResult)>;

class TrayHost {
 public:
  virtual ~TrayHost() = default;

  // Any thread, from a fresh copy of the current settings.
  virtual std::string language() = 0;
  virtual bool recording_enabled() = 0;
  virtual std::string clip_folder() = 0;
  // Any thread. The message lookup: English only for exactly "en".
  virtual std::string translate(std::string_view language, std::string_view key) = 0;
  // Any thread. A snapshot of the recorder link's status.
  virtual TrayStatus recorder_status() = 0;

  // Any thread; return at once and call `done` later from a runtime worker.
  // set_recording stores recordingEnabled, announces the settings and sends
  // setRecording; set_session sets the manual-session flag and sends setSession.
  virtual void set_recording(bool enabled, ActionDone done) = 0;
  virtual void set_session(bool active, ActionDone done) = 0;
  virtual void request_recorder(std::string method, json::Value params, ActionDone done) = 0;
  // Any thread. Stops the recorder and exits after the usual grace.
  virtual void request_quit() = 0;

  // Main thread. The window labelled "main"; each returns false when there is
  // none or the step failed.
  virtual bool main_window_exists() = 0;
  virtual bool main_window_unminimize() = 0;
  virtual bool main_window_show() = 0;
  virtual bool main_window_focus() = 0;
  // Main thread. Opens a path with the system's default handler; errors dropped.
  virtual void open_path(const std::string& path) = 0;
  // Any thread. A system notification, whatever the notifications setting; errors dropped.
  virtual void notify(std::string_view title, std::string_view body) = 0;
  // Any thread: runs fn on the main thread.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // Any thread. The tray's items once build_tray stored them, else null.
  virtual std::shared_ptr<TrayItems> tray_items() = 0;
  // Main thread, once.
  virtual void store_tray_items(std::shared_ptr<TrayItems> items) = 0;
};

}  // namespace talvo::tray
