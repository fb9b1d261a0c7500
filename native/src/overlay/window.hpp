#pragma once
// The notice window on GTK and WebKitGTK, through the shell.
//
// GTK has no capture exclusion: exclude_from_capture() always fails with a
// text saying so. Sizes from the geometry are device pixels; the window is
// moved in GTK's logical pixels (device pixels divided by the monitor's scale).
//
// Thread rules: any thread; calls from other threads post the work to the
// main loop and wait for it, so the loop must be running.

#include <memory>

#include "overlay/host.hpp"

namespace talvo::shell {
class App;
}

namespace talvo::overlay {

inline constexpr std::string_view kOverlayLabel = "overlay";

std::shared_ptr<OverlayWindow> make_shell_overlay_window(shell::App& app);

}  // namespace talvo::overlay
