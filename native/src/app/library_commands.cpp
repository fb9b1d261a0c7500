/*
 * Implements the library commands behind the pages' calls, each giving back a value or a rejection
 * text. They take the database from the shared state, let the library layer do the query or write,
 * and encode the result as JSON. Writes are announced to the pages through emit_library_change,
 * and only once they have succeeded. Several answers are assembled as JSON text and passed through
 * ordered_from_text, while the clip list remains text all the way. Copying, revealing and opening
 * go through the application's shell.
 */
#include "app/library_commands.hpp"
#include "app/coroutine.hpp"

#include <chrono>
#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <filesystem>

#include "app/application.hpp"
#include "app/library_maintenance.hpp"
#include "app/ordered_json.hpp"
#include "protocol/json/writer.hpp"
#include "app/events.hpp"
#include "app/lifecycle.hpp"
#include "app/state.hpp"
#include "app/texts.hpp"
#include "i18n/system_reason.hpp"
#include "i18n/translate.hpp"
#include "library/clip_edits.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "library/delete_forever.hpp"
#include "library/import_sources.hpp"
#include "library/library_counts.hpp"
#include "library/storage_info.hpp"
#include "library/storage_limit.hpp"
#include "shell/answer_room.hpp"
#include "util/text_limit.hpp"
#include "util/unicode.hpp"
#include "util/version.hpp"

namespace talvo::app {
namespace {

// A library failure reaches the page as its own message, without causes.
Error library_error(const Error& e) { return Error(e.message()); }

// Both a failed query and a record that cannot be encoded end as a rejection carrying just the
// message.
template <class T>
Answer value_of(Result<T> r) {
  if (!r) return library_error(r.error());
  auto v = ordered_value(*r);
  if (!v) return Error(v.error().message());
  return std::move(*v);
}

Answer null_answer() { return json::Value(nullptr); }

// Writes a change to one item, then announces the item as stored now.
Answer update_then_announce(Application& app, const std::string& id, const Result<void>& written) {
  if (!written) return library_error(written.error());
  auto state = app.state();
  auto clip = library::load_clip(*state->db, id);
  if (!clip) return library_error(clip.error());
  emit_library_change(app, reason::kUpdated, *clip ? &**clip : nullptr);
  return null_answer();
}

// What the desktop could not do, in the user's language, followed by its
// reason: the whole chain, since the outermost text alone may say nothing,
// with the common system reasons said in the user's language too.
Error desktop_failure(std::string_view language, std::string_view key, const Error& e) {
  return Error(i18n::explain_system_text(language, e.to_string())).context(std::string(i18n::translate(language, key)));
}

// Separates the two ways of finding nothing: a failed query keeps the library's message, an absent
// row gets clip_missing_text. After a success the caller holds a real clip and need not check
// again.
Result<library::Clip> known_clip(const AppState& state, const std::string& id) {
  auto clip = library::load_clip(*state.db, id);
  if (!clip) return library_error(clip.error());
  if (!*clip) return Error(clip_missing_text(state));
  return std::move(**clip);
}

}  // namespace

int64_t now_unix_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // A system clock set before 1970 gives a negative count, which is returned as 0.
  return ms.count() < 0 ? 0 : ms.count();
}

// `clip` may be null when the change concerns several items or none in particular; trashing sends
// {"reason":"trashed","clip":null}. A clip that cannot be encoded is sent as null too, so the
// pages still hear of the change.
void emit_library_change(Application& app, std::string_view why, const library::Clip* clip) {
  std::string text = "{\"reason\":";
  json::write_string(text, why);
  text += ",\"clip\":";
  auto clip_text = clip ? json::to_text(*clip) : Result<std::string>(std::string("null"));
  text += clip_text ? *clip_text : std::string("null");
  text += "}";
  app.shell().emit(event::kLibraryChanged, ordered_from_text(text));
}

// Joins version, settings, recorder status and counts into one object. If the counts or the
// settings fail, the whole call is rejected, so a page never receives a partial object.
Answer bootstrap(Application& app) {
  auto state = app.state();
  auto settings = state->current_settings();
  auto status = state->recorder->status();
  auto counts = library::query_library_counts(*state->db);
  if (!counts) return library_error(counts.error());
  auto settings_text = json::to_text(settings);
  if (!settings_text) return Error(settings_text.error().message());
  std::string text = "{\"version\":";
  json::write_string(text, app_version());
  text += ",\"settings\":" + *settings_text;
  text += ",\"status\":" + json::to_string(status.json);
  text += ",\"counts\":" + json::to_text_unchecked(*counts) + "}";
  return ordered_from_text(text);
}

TextAnswer list_clips_text(db::Database& db, const library::ClipQuery& query) {
  // The rows go straight into the answer's text, into the room the previous
  // answer left behind: no clip records, no value tree, no fresh pages.
  std::string text = shell::take_answer_text();
  if (auto r = library::write_clip_list(db, query, text); !r) {
    // On success the buffer leaves with the answer. On failure it has to be handed back here, or
    // the next list would lose the room already set aside.
    shell::give_back_answer_text(std::move(text));
    return library_error(r.error());
  }
  return text;
}

// Borrows the same buffer list_clips_text uses and returns it afterwards, so the room prepared
// here is there for the list that follows.
void ready_first_list(db::Database& db) {
  std::string room = shell::take_answer_text();
  library::ready_list_rooms(db, room);
  shell::give_back_answer_text(std::move(room));
}

TextAnswer list_clips(Application& app, const json::Value& query) {
  auto q = json::from_value<library::ClipQuery>(query);
  // A query that does not decode is rejected before the database is touched.
  if (!q) return Error(q.error().message());
  return list_clips_text(*app.state()->db, *q);
}

Answer list_games(Application& app) { return value_of(library::query_game_summaries(*app.state()->db)); }

Answer library_counts(Application& app) { return value_of(library::query_library_counts(*app.state()->db)); }

// An unknown id is not an error here, unlike in known_clip: the empty optional is encoded and sent
// as the answer.
Answer get_clip(Application& app, const std::string& id) {
  return value_of(library::load_clip(*app.state()->db, id));
}

Answer set_favorite(Application& app, const std::string& id, bool favorite) {
  // The update runs while the arguments are evaluated, so it is finished before
  // update_then_announce loads the row.
  return update_then_announce(app, id, library::update_favorite(*app.state()->db, id, favorite));
}

Answer rename_clip(Application& app, const std::string& id, const std::optional<std::string>& title) {
  // Checked ahead of the write, so a title that is too long changes nothing and announces nothing.
  // An absent title skips the check and is passed on as it is.
  if (title && exceeds_free_text_limit(*title))
    return Error(std::string(i18n::translate(app.state()->current_settings().language, kTextTooLongKey)));
  return update_then_announce(app, id, library::update_title(*app.state()->db, id, title));
}

Answer trash_clips(Application& app, const std::vector<std::string>& ids) {
  // All the ids share one timestamp, taken from the same clock the trash purge computes its cutoff
  // with.
  if (auto r = library::mark_trashed(*app.state()->db, ids, now_unix_ms()); !r) return library_error(r.error());
  emit_library_change(app, reason::kTrashed, nullptr);
  return null_answer();
}

Answer restore_clips(Application& app, const std::vector<std::string>& ids) {
  if (auto r = library::clear_trashed(*app.state()->db, ids); !r) return library_error(r.error());
  emit_library_change(app, reason::kRestored, nullptr);
  return null_answer();
}

// Clips that could not be removed do not make the call fail: they are listed under `kept` with
// their reason, and the page must look there. The change is announced even if nothing was deleted.
Answer delete_forever(Application& app, const std::vector<std::string>& ids) {
  AppLibraryHost host(app);
  auto done = library::delete_clips_forever(host, ids);
  if (!done) return library_error(done.error());
  emit_library_change(app, reason::kDeleted, nullptr);
  // What was really removed, and each clip kept because its file stayed.
  std::string text = "{\"deleted\":" + std::to_string(done->deleted) + ",\"kept\":[";
  bool first = true;
  for (const auto& k : done->kept) {
    if (!first) text += ",";
    first = false;
    text += "{\"id\":";
    json::write_string(text, k.id);
    text += ",\"path\":";
    // A native path is plain bytes on Linux and need not be valid UTF-8, which JSON text requires.
    json::write_string(text, unicode::to_valid_utf8(k.path.native()));
    text += ",\"reason\":";
    json::write_string(text, k.reason);
    text += "}";
  }
  text += "]}";
  return ordered_from_text(text);
}

// The ids are read once and handed on, so a clip trashed after that moment is not deleted by this
// call. An empty trash goes the same way with an empty list.
Answer empty_trash(Application& app) {
  auto ids = library::trashed_clip_ids(*app.state()->db);
  if (!ids) return library_error(ids.error());
  return delete_forever(app, *ids);
}

Answer storage_info(Application& app) {
  AppLibraryHost host(app);
  return value_of(library::compute_storage_info(host));
}

Answer storage_limit_preview(Application& app, uint32_t limit_gb) {
  AppLibraryHost host(app);
  return value_of(library::preview_storage_limit(host, limit_gb));
}

asio::awaitable<Answer> detect_import_sources(Application& app) {
  // The search walks folders: it runs on the blocking pool, and this task
  // resumes on its own executor when it is done.
  auto found = co_await asio::co_spawn(
      app.blocking(),
      []() -> asio::awaitable<std::vector<library::ImportSource>> {
        try {
          co_return library::find_import_sources();
        } catch (const std::exception&) {
          // A search that ends abnormally counts as finding nothing.
          co_return std::vector<library::ImportSource>{};
        }
      },
      asio::use_awaitable);
  auto value = ordered_value(found);
  if (!value) co_return Error(value.error().to_string());
  co_return std::move(*value);
}

// Copies all or nothing as far as files go: every path is gathered and checked before the single
// clipboard call, so an error on the third clip leaves the clipboard as it was.
Answer copy_clips(Application& app, const std::vector<std::string>& ids) {
  auto state = app.state();
  std::vector<std::string> files;
  for (const auto& id : ids) {
    auto clip = library::load_clip(*state->db, id);
    if (!clip) return library_error(clip.error());
    // An id without a row is passed over silently and does not spoil the copy of the others.
    if (!*clip) continue;
    // A path whose file went away would reach the clipboard as if copied;
    // the user is told instead, and nothing is put there.
    std::error_code ec;
    // `ec` is set when the check itself failed, for example for lack of permission. That does not
    // prove the file is gone, so the path is still copied.
    if (!std::filesystem::exists((*clip)->path, ec) && !ec)
      return Error(std::string(i18n::translate(state->language(), "error.fileGone")) + ": " +
                   (*clip)->path.string());
    files.push_back((*clip)->path.string());
  }
  // Reached with an empty list of ids, or when none of them has a row any more.
  if (files.empty()) return Error(std::string(i18n::translate(state->language(), "error.noFilesToCopy")));
  if (auto r = app.shell().copy_files(files); !r) return Error(r.error().message());
  return null_answer();
}

// The page sends only an id; the path comes from the stored row.
Answer reveal_clip(Application& app, const std::string& id) {
  auto state = app.state();
  auto clip = known_clip(*state, id);
  if (!clip) return std::move(clip).error();
  if (auto r = app.shell().reveal_path(clip->path); !r) return desktop_failure(state->language(), "error.reveal", r.error());
  return null_answer();
}

Answer open_clip_external(Application& app, const std::string& id) {
  auto state = app.state();
  auto clip = known_clip(*state, id);
  if (!clip) return std::move(clip).error();
  if (auto r = app.shell().open_path(clip->path); !r) return desktop_failure(state->language(), "error.open", r.error());
  return null_answer();
}

Answer open_folder(Application& app, const std::string& path) {
  // Only an absolute path: a relative one would depend on the folder the
  // program happened to be started from.
  std::error_code ec;
  std::filesystem::path resolved;
  // canonical also fails for a path that does not exist and resolves symbolic links. For a
  // relative path it is not called, and `resolved` stays empty.
  if (std::filesystem::path(path).is_absolute()) resolved = std::filesystem::canonical(path, ec);
  // The first `ec` belongs to canonical and must be read before is_directory overwrites it; the
  // last one belongs to is_directory.
  if (resolved.empty() || ec || !std::filesystem::is_directory(resolved, ec) || ec) {
    // The state may not exist yet when this is called, so the message falls back to Spanish
    // instead of requiring the settings.
    auto state = app.try_state();
    auto lang = state ? state->language() : std::string("es");
    return Error(std::string(i18n::translate(lang, "error.folder")));
  }
  // Opens the resolved path, the very one that was checked, and not the text the page sent.
  if (auto r = app.shell().open_path(resolved); !r) {
    auto state = app.try_state();
    return desktop_failure(state ? state->language() : std::string("es"), "error.open", r.error());
  }
  return null_answer();
}

Answer quit_app(Application& app) {
  request_quit(app);
  return null_answer();
}

}  // namespace talvo::app
