#pragma once
// What the overlay needs of the application and of the window system. The
// application core implements OverlayHost over its settings and the shell;
// make_shell_overlay_window (window.hpp) is the window on GTK. Tests use fakes.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "overlay/geometry.hpp"
#include "overlay/state.hpp"
#include "protocol/json/value.hpp"
#include "util/error.hpp"

namespace talvo::overlay {

// The monitor that holds the foreground window (or the primary one).
struct MonitorInfo {
  WorkArea work_area;
  std::optional<double> dpi;  // none when it cannot be asked
};

// The notice window. Every method may be called from any thread; the GTK
// implementation runs the work on the main thread and waits for it.
class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;
  virtual bool exists() = 0;
  // Builds the window hidden (transparent, undecorated, above others, never
  // focused, no taskbar entry), makes it let the pointer through, gives it the
  // tool-window role and registers on_ready for "overlay://ready".
  virtual Result<void> create(std::function<void()> on_ready) = 0;
  virtual bool has_native_handle() = 0;
  // None when the monitor information cannot be read.
  virtual std::optional<MonitorInfo> foreground_monitor() = 0;
  // Moves and shows the window above others without activating it; failures dropped.
  virtual void place_and_show(const Placement& placement) = 0;
  virtual void hide() = 0;
  // Main thread. Keeps the window out of screen captures.
  virtual Result<void> exclude_from_capture() = 0;
  // Sends "overlay://show" with the notice to the overlay window only; failures dropped.
  virtual void deliver(const json::Value& toast) = 0;
};

struct OverlaySettings {
  std::string language;
  std::string overlay_corner;
  std::string accent;
};

class OverlayHost {
 public:
  virtual ~OverlayHost() = default;
  // Any thread. The managed state and the window.
  virtual OverlayState& overlay_state() = 0;
  virtual OverlayWindow& overlay_window() = 0;
  // Any thread, from a fresh copy of the current settings.
  virtual OverlaySettings settings() = 0;
  virtual std::string translate(std::string_view language, std::string_view key) = 0;
  // The accent's colour text ("#ffb86b" for amber and unknown names).
  virtual std::string accent_color(std::string_view accent) = 0;
  // Any thread. The window "main": none when it does not exist or cannot be asked.
  virtual std::optional<bool> main_window_visible() = 0;
  virtual std::optional<bool> main_window_focused() = 0;
  // Any thread. Runs fn once after `delay` on a runtime worker.
  virtual void run_after(std::chrono::nanoseconds delay, std::function<void()> fn) = 0;
  // Any thread. Runs fn on the main thread.
  virtual void post_to_main(std::function<void()> fn) = 0;
};

}  // namespace talvo::overlay
