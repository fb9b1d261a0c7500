#pragma once
// What the tray's entries and icon do. Every action is fire-and-forget: the
// menu never waits for the recorder; failures end in a diagnostic line or,
// for a full recording, in a system notification.

#include <string_view>

#include "tray/backend.hpp"
#include "tray/host.hpp"

namespace talvo::tray {

// Main thread. The menu handler: by entry id; unknown ids do nothing.
void on_tray_menu_event(TrayHost& host, std::string_view id);

// Main thread. A released left click shows the main window; nothing else does anything.
void on_tray_icon_event(TrayHost& host, const IconEvent& event);

// Main thread. Un-minimises, shows and focuses the main window, each step
// regardless of the others; nothing when there is no main window.
void show_main_window(TrayHost& host);

// Any thread. The recorder requests behind the entries; they return at once.
void toggle_recording_task(TrayHost& host, bool enabled);
void toggle_session_task(TrayHost& host, bool active);
void tray_save_clip_task(TrayHost& host);

}  // namespace talvo::tray
