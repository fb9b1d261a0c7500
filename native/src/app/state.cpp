/*
 * Reads and changes the shared settings, and carries the user's session and recording choices to
 * the recorder. A settings change runs through modify_settings, which changes, stores and copies
 * under the write lock, then announces the copy. The two coroutines update local state first and
 * then await the recorder's answer; an empty result means success.
 */
#include "app/state.hpp"
#include "protocol/rpc/methods.hpp"
#include "app/coroutine.hpp"
#include "app/ordered_json.hpp"

#include <mutex>

#include "app/application.hpp"
#include "app/events.hpp"
#include "i18n/translate.hpp"
#include "util/paths.hpp"

namespace talvo::app {

settings::AppSettings AppState::current_settings() const {
  std::shared_lock lock(settings->lock);
  return settings::clone_settings(settings->value);
}

std::string AppState::language() const {
  std::shared_lock lock(settings->lock);
  return settings->value.language;
}

Result<void> store_settings(db::Database& db, const settings::AppSettings& s) {
  std::string text;
  if (auto w = settings::write_settings_json(s, text); !w) return std::move(w).error();
  return db::set_setting(db, settings::kSettingsKey, text);
}

void announce_settings(Application& app, const settings::AppSettings& s) {
  auto value = ordered_value(s);
  if (!value) return;
  app.shell().emit(event::kSettingsChanged, *value);
}

Result<settings::AppSettings> modify_settings(Application& app,
                                              const std::function<void(settings::AppSettings&)>& change) {
  auto state = app.state();
  settings::AppSettings copy;
  {
    // The write lock ends with this block, so the announcement is emitted from the copy without
    // holding it. The change callback runs under the lock and must not call current_settings() or
    // language(), which take the same non-recursive lock.
    std::unique_lock lock(state->settings->lock);
    change(state->settings->value);
    if (auto stored = store_settings(*state->db, state->settings->value); !stored) return std::move(stored).error();
    copy = settings::clone_settings(state->settings->value);
  }
  announce_settings(app, copy);
  return copy;
}

Result<settings::AppSettings> add_library_folder(Application& app, const std::filesystem::path& folder) {
  return modify_settings(app, [&folder](settings::AppSettings& s) {
    // This return leaves only the callback; modify_settings still goes on to store and announce.
    for (const auto& f : s.library_folders)
      if (paths::same_path(f.native(), folder.native())) return;
    s.library_folders.push_back(folder);
  });
}

asio::awaitable<std::optional<RequestFailure>> set_session(Application& app, bool active) {
  auto state = app.state();
  // A paused recorder would record anyway while every control says it is
  // paused: the user resumes recording first. Stopping always goes through.
  if (active) {
    auto now = state->recorder->status();
    // All three conditions are needed: a paused recorder that already has a session passes, and so
    // does a disconnected one, whose outcome is left to the request.
    if (now.connected && now.state == "paused" && !now.has_session) {
      co_return RequestFailure{FailureKind::Other, Error(std::string(i18n::translate(state->language(), "error.sessionPaused")))};
    }
  }
  state->manual_session->store(active);
  json::Value params = json::Object{{"active", json::Value(active)}};
  auto outcome = co_await state->recorder->request(std::string(rpc::method::kSetSession), std::move(params));
  if (outcome) co_return std::nullopt;
  // Only a failed start is undone. After a failed stop the flag stays false.
  if (active) state->manual_session->store(false);
  co_return outcome.failure();
}

asio::awaitable<std::optional<RequestFailure>> set_recording(Application& app, bool enabled) {
  // The settings lock is already released when this returns, so none is held across the await
  // below.
  auto changed = modify_settings(app, [enabled](settings::AppSettings& s) { s.recorder.recording_enabled = enabled; });
  if (!changed) co_return RequestFailure{FailureKind::Other, std::move(changed).error()};
  auto state = app.state();
  json::Value params = json::Object{{"enabled", json::Value(enabled)}};
  auto outcome = co_await state->recorder->request(std::string(rpc::method::kSetRecording), std::move(params));
  if (outcome) co_return std::nullopt;
  co_return outcome.failure();
}

}  // namespace talvo::app
