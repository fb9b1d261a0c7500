#include "app/recorder_host.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>

#include "app/application.hpp"
#include "app/ordered_json.hpp"
#include "app/events.hpp"
#include "app/library_commands.hpp"
#include "app/texts.hpp"
#include "i18n/translate.hpp"
#include "library/clip_edits.hpp"
#include "library/clip_rows.hpp"
#include "protocol/rpc/clip.hpp"
#include "protocol/rpc/events.hpp"
#include "protocol/rpc/methods.hpp"
#include "settings/accent.hpp"
#include "util/id.hpp"

namespace talvo::app {
namespace {

struct Notice {
  std::string_view kind;
  std::string_view title_key;
};

Notice notice_for(rpc::ClipTrigger trigger) {
  switch (trigger) {
    case rpc::ClipTrigger::Auto: return {"auto", "notify.autoClipSaved"};
    case rpc::ClipTrigger::Session: return {"session", "notify.sessionSaved"};
    case rpc::ClipTrigger::Hotkey:
    case rpc::ClipTrigger::Manual: break;
  }
  return {"clip", "notify.clipSaved"};
}

std::string two_digits(uint64_t n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(n));
  return buf;
}

}  // namespace

std::string duration_text(uint64_t duration_ms) {
  uint64_t p = duration_ms + 500;
  uint64_t s = p / 1000;
  if (p < 60'000) return std::to_string(s) + " s";
  if (p < 3'600'000) return std::to_string(p / 60'000) + ":" + two_digits(s % 60);
  return std::to_string(p / 3'600'000) + ":" + two_digits((p / 60'000) % 60) + ":" + two_digits(s % 60);
}

void allow_parent_folder(Application& app, const std::filesystem::path& file) {
  if (auto folder = library::parent_folder(file)) app.shell().allow_directory(*folder);
}

RecorderHost::RecorderHost(Application& app, std::shared_ptr<db::Database> db,
                           std::shared_ptr<SharedSettings> settings, std::shared_ptr<std::atomic<bool>> manual_session)
    : app_(app), db_(std::move(db)), settings_(std::move(settings)), manual_session_(std::move(manual_session)) {}

std::string RecorderHost::language() const {
  std::shared_lock lock(settings_->lock);
  return settings_->value.language;
}

void RecorderHost::on_recorder_event(std::string_view method, const json::Value& params) {
  namespace m = rpc::method;
  if (method == m::kWarning) {
    if (auto w = rpc::warning_from_value(params)) app_.shell().emit(event::kRecorderWarning, ordered_value(*w).value());
  } else if (method == m::kGameEvent) {
    if (auto g = rpc::game_event_from_value(params))
      app_.shell().emit(event::kRecorderGameEvent, ordered_value(*g).value());
  } else if (method == m::kClipSaved || method == m::kSessionSaved) {
    on_clip_saved(params);
  } else if (method == m::kClipFailed) {
    on_clip_failed(params);
  } else if (method == m::kSessionFailed) {
    on_session_failed(params);
  } else if (method == m::kScreenshotSaved) {
    on_screenshot_saved(params);
  }
}

void RecorderHost::on_clip_saved(const json::Value& params) {
  auto info = rpc::clip_info_from_value(params);
  if (!info) return;
  allow_parent_folder(app_, info->path);
  if (info->thumbnail_path) allow_parent_folder(app_, *info->thumbnail_path);

  auto stored = library::insert_recorded_clip(*db_, *info, rpc::clip_trigger_text(info->trigger));
  if (!stored) {
    std::cerr << text::kClipNotStored << stored.error().to_string() << "\n";
    return;
  }
  bool session = info->trigger == rpc::ClipTrigger::Session;
  emit_library_change(app_, session ? reason::kSessionSaved : reason::kClipSaved, &*stored);

  std::string lang = language();
  std::string detail = duration_text(info->duration_ms);
  if (info->game) {
    std::string name = info->game->id == rpc::kDesktopGameId ? std::string(i18n::translate(lang, text::kDesktopGameKey))
                                                             : info->game->name;
    detail = name + std::string(text::kDetailSeparator) + detail;
  }
  Notice notice = notice_for(info->trigger);
  std::string title(i18n::translate(lang, notice.title_key));
  if (!show_overlay_toast(notice.kind, title, detail)) notify_system(title, detail);

  if (storage_limit) storage_limit(app_, stored->id);
}

void RecorderHost::on_clip_failed(const json::Value& params) {
  auto failure = rpc::failure_from_value(params);
  if (!failure) return;
  show_overlay_toast("failed", std::string(i18n::translate(language(), "notify.clipFailed")), failure->reason);
  app_.shell().emit(event::kRecorderClipFailed, ordered_value(*failure).value());
}

void RecorderHost::on_session_failed(const json::Value& params) {
  auto failure = rpc::failure_from_value(params);
  if (!failure) return;
  notify_system(std::string(i18n::translate(language(), "notify.sessionFailed")), failure->reason);
  app_.shell().emit(event::kRecorderSessionFailed, ordered_value(*failure).value());
}

void RecorderHost::on_screenshot_saved(const json::Value& params) {
  auto info = rpc::screenshot_info_from_value(params);
  if (!info) return;
  allow_parent_folder(app_, info->path);
  auto stored = library::insert_screenshot(*db_, new_id(), *info);
  if (!stored) return;
  std::string detail = stored->game_name.value_or("");
  emit_library_change(app_, reason::kScreenshotSaved, &*stored);
  show_overlay_toast("screenshot", std::string(i18n::translate(language(), "notify.screenshotSaved")), detail);
}

void RecorderHost::publish_status(const RecorderStatusView& status) {
  if (status.state) {
    const std::string& state = *status.state;
    if (state == "idle" || state == "recording" || state == "paused") {
      bool wanted = state != "paused";
      std::optional<settings::AppSettings> changed;
      {
        std::unique_lock lock(settings_->lock);
        if (settings_->value.recorder.recording_enabled != wanted) {
          settings_->value.recorder.recording_enabled = wanted;
          // Stored under the lock, so an older copy never overwrites newer settings.
          (void)store_settings(*db_, settings_->value);
          changed = settings::clone_settings(settings_->value);
        }
      }
      if (changed) announce_settings(app_, *changed);
    }
    if (status.connected) manual_session_->store(status.has_session && !status.session_auto);
  }
  app_.shell().emit(event::kRecorderStatus, status.json);
  app_.desktop().refresh_tray(status);
}

settings::RecorderSettings RecorderHost::recorder_settings() const {
  std::shared_lock lock(settings_->lock);
  return settings::clone_recorder_settings(settings_->value.recorder);
}

bool RecorderHost::manual_session_active() const { return manual_session_->load(); }

bool RecorderHost::show_overlay_toast(std::string_view kind, std::string title, std::string detail) {
  OverlayNotice notice;
  {
    std::shared_lock lock(settings_->lock);
    if (!settings_->value.overlay) return false;
    notice.corner = settings_->value.overlay_corner;
    notice.accent = std::string(settings::accent_color(settings_->value.accent));
  }
  if (app_.shell().main_window_active()) return false;
  notice.kind = std::string(kind);
  notice.title = std::move(title);
  notice.detail = std::move(detail);
  return app_.desktop().show_overlay(notice);
}

void RecorderHost::notify_system(std::string title, std::string body) {
  {
    std::shared_lock lock(settings_->lock);
    if (!settings_->value.notifications) return;
  }
  if (app_.shell().main_window_active()) return;
  app_.shell().notify(std::move(title), std::move(body));
}

}  // namespace talvo::app
