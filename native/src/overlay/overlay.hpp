#pragma once
// The in-game notice: shows a notice in the overlay window, parked until the
// page is ready, placed in a corner of the foreground monitor, and hidden
// 2.8 s after the latest notice.

#include <chrono>

#include "overlay/host.hpp"

namespace talvo::overlay {

inline constexpr std::chrono::milliseconds kAutoHide{2800};

// Any thread (not the main thread: the window work waits for it). `host` must
// live as long as the process (the ready listener and timers keep it). True when
// the notice was handed over and the window placed and shown; false when the
// window cannot be created or has no native handle.
bool show_overlay(OverlayHost& host, const OverlayToast& toast);

// The listener of "overlay://ready": delivers the parked notice, if any.
void on_overlay_ready(OverlayHost& host);

// Hides the window unless a newer notice than `generation` was shown since.
void overlay_auto_hide(OverlayHost& host, std::uint64_t generation);

// Main thread. Keeps the window out of captures, once it has worked.
void exclude_overlay_from_capture(OverlayHost& host);

// True when the main window exists, is visible and has the focus.
bool main_window_active(OverlayHost& host);

// The command "overlay_preview": a sample notice in the chosen corner and accent,
// whatever the overlay setting and the focus.
void overlay_preview(OverlayHost& host);

}  // namespace talvo::overlay
