/*
 * Carries a settings change from the page to the database, the copy in memory and then the parts
 * that act on it. An update is checked first, stored and swapped in under the settings lock, and
 * only then announced, so a failure after that point leaves the new settings in force. Both
 * commands reach the recorder through one push that takes its content from the settings in force.
 */
#include "app/settings_commands.hpp"
#include "app/coroutine.hpp"
#include "app/ordered_json.hpp"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/application.hpp"
#include "app/events.hpp"
#include "app/state.hpp"
#include "protocol/rpc/methods.hpp"
#include "app/texts.hpp"
#include "i18n/system_reason.hpp"
#include "i18n/translate.hpp"
#include "settings/normalize.hpp"
#include "util/paths.hpp"
#include "util/text_limit.hpp"

namespace talvo::app {
namespace {

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return paths::same_path(a.native(), b.native());
}

// Sends the recorder part in force, holding the one permit so two pushes never
// overlap and each sends what is in force when its turn comes.
asio::awaitable<RequestOutcome> push_recorder_settings(AppState& state, bool blank_hotkeys) {
  auto permit = co_await state.apply_lock->acquire();
  auto part = state.current_settings().recorder;
  // Blanks only this local copy; the hotkeys in force stay as they are, so a later push without
  // the flag brings them back.
  if (blank_hotkeys) part.hotkeys = settings::Hotkeys{"", "", "", ""};
  auto params = settings::recorder_settings_to_value(part);
  if (!params) co_return RequestFailure{FailureKind::Other, std::move(params).error()};
  co_return co_await state.recorder->request(std::string(rpc::method::kApplySettings), std::move(*params));
}

}  // namespace

bool recorder_parts_differ(const settings::RecorderSettings& a, const settings::RecorderSettings& b) {
  if (!same_folder(a.clip_folder, b.clip_folder)) return true;
  // The copy takes over a's spelling of the folder, so the whole-struct comparison below cannot
  // report a difference for two spellings of one path.
  auto b_same_folder = settings::clone_recorder_settings(b);
  b_same_folder.clip_folder = a.clip_folder;
  return !(a == b_same_folder);
}

asio::awaitable<Answer> update_settings(Application& app, settings::AppSettings incoming) {
  auto state = app.state();
  auto normalized = settings::normalize_settings(std::move(incoming));
  auto snapshot = state->current_settings();
  for (const auto& game : normalized.recorder.custom_games) {
    if (exceeds_free_text_limit(game.id) || exceeds_free_text_limit(game.name) || exceeds_free_text_limit(game.exe))
      co_return Error(std::string(i18n::translate(normalized.language, kTextTooLongKey)));
  }

  // Only a changed folder is created, so a current one that has gone missing does not block
  // changes to other settings.
  if (!same_folder(normalized.recorder.clip_folder, snapshot.recorder.clip_folder)) {
    std::error_code ec;
    std::filesystem::create_directories(normalized.recorder.clip_folder, ec);
    if (ec) {
      auto prefix = normalized.language == "en" ? text::kFolderUnusableEn : text::kFolderUnusableEs;
      co_return Error(std::string(prefix) + ": " + i18n::explain_system_error(normalized.language, ec));
    }
  }

  settings::AppSettings old;
  settings::AppSettings merged;
  {
    // Held over both the store and the swap, so that the database and memory change together;
    // there is no co_await in this block. A failed store returns before the swap and leaves the
    // old settings in force.
    std::unique_lock lock(state->settings->lock);
    merged = std::move(normalized);
    // Owned by other paths: the folder import, the recording toggle and the
    // recorder's own state.
    merged.library_folders = state->settings->value.library_folders;
    merged.recorder.recording_enabled = state->settings->value.recorder.recording_enabled;
    if (auto stored = store_settings(*state->db, merged); !stored) co_return Error(stored.error().to_string());
    old = std::exchange(state->settings->value, settings::clone_settings(merged));
    // Nothing removes duplicates: from an empty list, going /a, /b, /a, /b leaves /a, /b, /a.
    if (!same_folder(old.recorder.clip_folder, merged.recorder.clip_folder))
      state->settings->earlier_clip_folders.push_back(old.recorder.clip_folder);
  }

  app.shell().allow_directory(merged.recorder.clip_folder);

  // Kept until the recorder and tray have been told, then answered as the error, although the
  // settings are already stored.
  std::optional<Error> autostart_error;
  if (old.launch_at_startup != merged.launch_at_startup) {
    if (auto r = app.shell().set_launch_at_startup(merged.launch_at_startup); !r) autostart_error = r.error();
  }

  // Told even when the start-with-login change failed: the recorder and the
  // tray must not keep an older copy of settings that are already stored.
  if (recorder_parts_differ(old.recorder, merged.recorder)) {
    auto outcome = co_await push_recorder_settings(*state, false);
    // Only the recorder's own refusal becomes a warning; with other failures, such as NotRunning,
    // the update still succeeds.
    if (!outcome && outcome.failure().kind == FailureKind::Remote) {
      json::Value warning = json::Object{{"kind", json::Value("settings")},
                                         {"message", json::Value(outcome.failure().error.message())}};
      app.shell().emit(event::kRecorderWarning, warning);
    }
  }
  if (old.language != merged.language) app.desktop().refresh_tray(state->recorder->status());

  if (autostart_error) co_return Error(autostart_error->to_string());
  auto value = ordered_value(merged);
  if (!value) co_return Error(value.error().to_string());
  co_return std::move(*value);
}

asio::awaitable<Answer> suspend_hotkeys(Application& app, bool suspended) {
  auto state = app.state();
  auto outcome = co_await push_recorder_settings(*state, suspended);
  if (!outcome) co_return Error(localized_recorder_error(*state, outcome.failure()));
  co_return json::Value(nullptr);
}

}  // namespace talvo::app
