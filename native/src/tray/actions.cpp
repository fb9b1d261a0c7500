/*
 * Turns tray menu ids and icon clicks into calls on TrayHost. The recorder requests hand over a
 * callback and return, so their failures surface later, on standard error or, for a session, as a
 * notification. The window steps run directly on the calling thread, and their results are
 * dropped.
 */
#include "tray/actions.hpp"

#include <iostream>

namespace talvo::tray {
namespace {

// An empty key means no ready message fits, and the caller then shows the failure's own text.
std::string_view failure_key(FailureKind kind) {
  switch (kind) {
    case FailureKind::NotRunning:
    case FailureKind::Disconnected: return "error.recorderOffline";
    case FailureKind::Restarting: return "error.recorderRestarting";
    case FailureKind::Timeout: return "error.recorderTimeout";
    case FailureKind::Other: break;
  }
  return {};
}

}  // namespace

void show_main_window(TrayHost& host) {
  if (!host.main_window_exists()) return;
  (void)host.main_window_unminimize();
  (void)host.main_window_show();
  (void)host.main_window_focus();
}

void toggle_recording_task(TrayHost& host, bool enabled) {
  host.set_recording(enabled, [](ActionResult r) {
    if (r) std::cerr << "setRecording: " << r->text << std::endl;
  });
}

void toggle_session_task(TrayHost& host, bool active) {
  // The callback runs later on a runtime worker and keeps a reference to host, so host must
  // outlive the request. A Timeout shows the translation of "error.recorderTimeout", whereas Other
  // shows r->text as it came.
  host.set_session(active, [&host](ActionResult r) {
    if (!r) return;
    std::string language = host.language();
    std::string_view key = failure_key(r->kind);
    std::string body = key.empty() ? r->text : host.translate(language, key);
    host.notify(host.translate(language, "status.session"), body);
  });
}

void tray_save_clip_task(TrayHost& host) {
  json::Object params;
  params.set("seconds", nullptr);
  host.request_recorder("saveClip", json::Value(std::move(params)), [](ActionResult r) {
    if (r) std::cerr << "saveClip: " << r->text << std::endl;
  });
}

void on_tray_menu_event(TrayHost& host, std::string_view id) {
  if (id == "toggle") {
    toggle_recording_task(host, !host.recording_enabled());
  } else if (id == "session") {
    TrayStatus status = host.recorder_status();
    // An unknown state counts as no session, so the entry then asks to start one.
    bool in_session = status.state && status.state->session;
    toggle_session_task(host, !in_session);
  } else if (id == "save") {
    tray_save_clip_task(host);
  } else if (id == "open") {
    show_main_window(host);
  } else if (id == "folder") {
    host.open_path(host.clip_folder());
  } else if (id == "quit") {
    host.request_quit();
  }
}

void on_tray_icon_event(TrayHost& host, const IconEvent& event) {
  if (event.kind == IconEventKind::Click && event.button == MouseButton::Left && event.state == ButtonState::Up)
    show_main_window(host);
}

}  // namespace talvo::tray
