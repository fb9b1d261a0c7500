#pragma once
// What the application core asks of the desktop around it: the shell (events
// to the pages, the local-file scope, the main window, notifications, the
// opener, the clipboard, exiting) and the desktop integration (tray, in-game
// notices, updates). The program wires the real ones (run.cpp); tests give
// fakes, so the core's logic runs without a display.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json/value.hpp"
#include "util/error.hpp"

namespace talvo::app {

struct RecorderStatusView;

// True when a session message bus can be reached without starting one: the
// tray and system notifications need it, and starting one on demand can block
// the caller indefinitely where no desktop session runs.
bool session_bus_reachable();

class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // Any thread. To every window; a failure is dropped.
  virtual void emit(std::string_view event, const json::Value& payload) = 0;
  // Any thread. Lets the pages load files in the folder and below it; a
  // failure is dropped.
  virtual void allow_directory(const std::filesystem::path& dir) = 0;
  // Any thread. Lets the pages load this one file; a failure is dropped.
  virtual void allow_file(const std::filesystem::path& file) = 0;
  // Any thread. While the returned hold lives, allowances are still being
  // added: a page's request for a file not allowed yet waits for the hold to
  // end instead of being refused.
  virtual std::shared_ptr<void> hold_file_scope() { return nullptr; }
  // Any thread. The main window exists, is visible and has the focus.
  virtual bool main_window_active() = 0;
  // Any thread. A system notification; failures are dropped.
  virtual void notify(std::string title, std::string body) = 0;
  // Main thread, once during start-up. Builds the main window (hidden) and
  // shows it when `show`.
  virtual Result<void> build_main_window(bool show) = 0;
  // Any thread. Unminimises, shows and focuses the main window; failures dropped.
  virtual void show_main_window() = 0;
  // Main thread. Hides the main window; failures dropped.
  virtual void hide_main_window() = 0;
  // Main thread. The opener: a file or folder with its default application,
  // or an item shown selected in the file manager.
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
  virtual Result<void> reveal_path(const std::filesystem::path& path) = 0;
  // Main thread. Puts the files on the clipboard for a paste that copies them.
  virtual Result<void> copy_files(const std::vector<std::string>& paths) = 0;
  // Any thread. Writes (enabled) or removes the entry that starts the program
  // with the user's session, passing it `--autostart`.
  virtual Result<void> set_launch_at_startup(bool enabled) = 0;
  // Any thread. Ends the event loop; the process then exits with `code`.
  virtual void exit(int code) = 0;
  // Any thread. Replaces the main window's page (building the window when
  // there is none) with `html`, a whole document made by the program, and
  // shows it; closing it then ends the program with code 1.
  virtual void show_failure_page(std::string html) = 0;
};

// An in-game notice: kind ("clip", "auto", "session", "failed",
// "screenshot"), title, detail, the settings' corner and the accent colour.
struct OverlayNotice {
  std::string kind;
  std::string title;
  std::string detail;
  std::string corner;
  std::string accent;
};

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // Main thread, once during start-up.
  virtual Result<void> build_tray() = 0;
  // Any thread. Relabels the tray in the language of the settings in force.
  virtual void refresh_tray(const RecorderStatusView& status) = 0;
  // Any thread. True when the overlay took the notice.
  virtual bool show_overlay(const OverlayNotice& notice) = 0;
  // Main thread, once: the update check and install loops.
  virtual void start_update_tasks() = 0;
};

// The desktop integration this build does not have yet: no tray, no overlay
// (so notices fall back to system notifications), no updates.
class NoDesktop final : public DesktopServices {
 public:
  Result<void> build_tray() override { return ok(); }
  void refresh_tray(const RecorderStatusView&) override {}
  bool show_overlay(const OverlayNotice&) override { return false; }
  void start_update_tasks() override {}
};

}  // namespace talvo::app
