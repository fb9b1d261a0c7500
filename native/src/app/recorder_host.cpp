#include "app/recorder_host.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>

#include <asio/steady_timer.hpp>

#include "app/application.hpp"
#include "app/ordered_json.hpp"
#include "app/recorder_paths.hpp"
#include "app/events.hpp"
#include "app/library_commands.hpp"
#include "app/texts.hpp"
#include "i18n/system_reason.hpp"
#include "i18n/translate.hpp"
#include "library/clip_edits.hpp"
#include "library/clip_rows.hpp"
#include "library/delete_forever.hpp"
#include "library/path_text.hpp"
#include "library/real_paths.hpp"
#include "protocol/rpc/clip.hpp"
#include "protocol/rpc/events.hpp"
#include "protocol/rpc/methods.hpp"
#include "settings/accent.hpp"
#include "util/id.hpp"
#include "util/paths.hpp"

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

void refused(std::string_view what, std::string_view why, const std::filesystem::path& path) {
  std::cerr << what << why << "): " << path.string() << "\n";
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

std::filesystem::path RecorderHost::clip_folder() const {
  std::shared_lock lock(settings_->lock);
  return settings_->value.recorder.clip_folder;
}

std::string RecorderHost::language() const {
  std::shared_lock lock(settings_->lock);
  return settings_->value.language;
}

void RecorderHost::pass(std::string_view kind, EventGate::Excess excess, std::function<void()> action) {
  if (gate) gate->offer(kind, excess, std::move(action));
  else action();
}

void RecorderHost::on_recorder_event(std::string_view method, const json::Value& params) {
  namespace m = rpc::method;
  using Excess = EventGate::Excess;
  if (method == m::kWarning) {
    auto w = rpc::warning_from_value(params);
    if (!w) return;
    pass(method, Excess::Drop, [&] { app_.shell().emit(event::kRecorderWarning, ordered_value(*w).value()); });
  } else if (method == m::kGameEvent) {
    auto g = rpc::game_event_from_value(params);
    if (!g) return;
    pass(method, Excess::Drop, [&] { app_.shell().emit(event::kRecorderGameEvent, ordered_value(*g).value()); });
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
  auto folder = clip_folder();
  if (auto why = recorder_path_refusal(info->path, library::RealFolders({folder})))
    return refused(text::kClipRefused, *why, info->path);
  if (info->size_bytes > kMaxRecordedBytes)
    return refused(text::kClipRefused, std::string(text::kRefusedSize) + std::to_string(info->size_bytes) + " bytes",
                   info->path);
  if (info->thumbnail_path) {
    std::vector<std::filesystem::path> folders{folder};
    if (auto state = app_.try_state()) folders.push_back(library::thumbnails_folder(state->data_dir));
    if (auto why = recorder_path_refusal(*info->thumbnail_path, library::RealFolders(folders))) {
      // The clip itself is sound: it is kept, without the picture.
      refused(text::kThumbnailRefused, *why, *info->thumbnail_path);
      info->thumbnail_path.reset();
    }
  }
  allow_parent_folder(app_, info->path);
  if (info->thumbnail_path) allow_parent_folder(app_, *info->thumbnail_path);

  retry_unstored();
  auto stored = library::insert_recorded_clip(*db_, *info, rpc::clip_trigger_text(info->trigger));
  if (!stored) return keep_unstored(std::move(*info), stored.error());
  announce_clip(*stored, *info);
}

void RecorderHost::announce_clip(const library::Clip& stored, const rpc::ClipInfo& info) {
  bool session = info.trigger == rpc::ClipTrigger::Session;
  // Only the newest of a burst is announced: the pages reload the list for
  // it, and every clip is stored already.
  pass(session ? rpc::method::kSessionSaved : rpc::method::kClipSaved, EventGate::Excess::KeepLatest,
       [this, stored, info, session] {
         emit_library_change(app_, session ? reason::kSessionSaved : reason::kClipSaved, &stored);
         std::string lang = language();
         std::string detail = duration_text(info.duration_ms);
         if (info.game) {
           std::string name = info.game->id == rpc::kDesktopGameId
                                  ? std::string(i18n::translate(lang, text::kDesktopGameKey))
                                  : info.game->name;
           detail = name + std::string(text::kDetailSeparator) + detail;
         }
         Notice notice = notice_for(info.trigger);
         std::string title(i18n::translate(lang, notice.title_key));
         if (!show_overlay_toast(notice.kind, title, detail)) notify_system(title, detail);
         if (storage_limit) storage_limit(app_, stored.id);
       });
}

void RecorderHost::keep_unstored(rpc::ClipInfo info, const Error& error) {
  std::string reason = error.to_string();
  std::cerr << text::kClipNotStored << reason << "\n";
  // A file the library already holds (the same clip delivered again under
  // another id) is not lost: nothing to tell or to try again.
  if (auto held = library::clip_path_exists(*db_, info.path); held && *held) return;
  std::string path = library::path_text(info.path);
  {
    std::lock_guard lock(unstored_mutex_);
    if (unstored_.size() >= kMaxUnstored) {
      std::cerr << text::kClipNotStored << "se deja de reintentar " << unstored_.front().path.string() << "\n";
      unstored_.erase(unstored_.begin());
    }
    unstored_.push_back(std::move(info));
    arm_retry();
  }
  pass(event::kLibraryClipNotStored, EventGate::Excess::Drop, [&] {
    std::string title(i18n::translate(language(), "notify.clipNotStored"));
    if (!show_overlay_toast("failed", title, reason)) notify_system(title, reason);
    json::Value payload = json::Object{{"path", json::Value(path)}, {"reason", json::Value(reason)}};
    app_.shell().emit(event::kLibraryClipNotStored, payload);
  });
}

void RecorderHost::retry_unstored() {
  // Held across the whole try, so a new clip never overtakes older ones and
  // two tries never store the same clip.
  std::lock_guard lock(unstored_mutex_);
  if (unstored_.empty()) return;
  std::vector<rpc::ClipInfo> waiting;
  waiting.swap(unstored_);
  for (auto& info : waiting) {
    auto stored = library::insert_recorded_clip(*db_, info, rpc::clip_trigger_text(info.trigger));
    if (stored) {
      std::cerr << text::kClipStoredLater << info.path.string() << "\n";
      announce_clip(*stored, info);
      continue;
    }
    if (auto held = library::clip_path_exists(*db_, info.path); held && *held) continue;
    unstored_.push_back(std::move(info));
  }
  if (!unstored_.empty()) arm_retry();
}

void RecorderHost::arm_retry() {
  if (retry_armed_) return;
  retry_armed_ = true;
  auto timer = std::make_shared<asio::steady_timer>(app_.runtime(), app_.time_scale().real(kRetryEvery));
  timer->async_wait([self = weak_from_this(), timer](const std::error_code& ec) {
    if (ec) return;
    auto host = self.lock();
    if (!host) return;
    {
      std::lock_guard lock(host->unstored_mutex_);
      host->retry_armed_ = false;
    }
    host->retry_unstored();
  });
}

std::size_t RecorderHost::unstored_count() const {
  std::lock_guard lock(unstored_mutex_);
  return unstored_.size();
}

void RecorderHost::on_clip_failed(const json::Value& params) {
  auto failure = rpc::failure_from_value(params);
  if (!failure) return;
  // The recorder words its reasons itself; the system's common ones among
  // them are said in the user's language as well.
  failure->reason = i18n::explain_system_text(language(), failure->reason);
  pass(rpc::method::kClipFailed, EventGate::Excess::Drop, [&] {
    show_overlay_toast("failed", std::string(i18n::translate(language(), "notify.clipFailed")), failure->reason);
    app_.shell().emit(event::kRecorderClipFailed, ordered_value(*failure).value());
  });
}

void RecorderHost::on_session_failed(const json::Value& params) {
  auto failure = rpc::failure_from_value(params);
  if (!failure) return;
  failure->reason = i18n::explain_system_text(language(), failure->reason);
  pass(rpc::method::kSessionFailed, EventGate::Excess::Drop, [&] {
    notify_system(std::string(i18n::translate(language(), "notify.sessionFailed")), failure->reason);
    app_.shell().emit(event::kRecorderSessionFailed, ordered_value(*failure).value());
  });
}

void RecorderHost::on_screenshot_saved(const json::Value& params) {
  auto info = rpc::screenshot_info_from_value(params);
  if (!info) return;
  if (auto why = recorder_path_refusal(info->path, library::RealFolders({clip_folder()})))
    return refused(text::kScreenshotRefused, *why, info->path);
  allow_parent_folder(app_, info->path);
  auto stored = library::insert_screenshot(*db_, new_id(), *info);
  if (!stored) return;
  pass(rpc::method::kScreenshotSaved, EventGate::Excess::KeepLatest, [this, stored = std::move(*stored)] {
    emit_library_change(app_, reason::kScreenshotSaved, &stored);
    std::string detail = stored.game_name.value_or("");
    show_overlay_toast("screenshot", std::string(i18n::translate(language(), "notify.screenshotSaved")), detail);
  });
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

std::shared_ptr<EventGate> make_recorder_gate(const asio::any_io_executor& executor) {
  auto gate = EventGate::make(executor, EventGate::Limit{10, 0.5});
  gate->set_limit(kStatusKind, EventGate::Limit{1, 4});
  return gate;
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
