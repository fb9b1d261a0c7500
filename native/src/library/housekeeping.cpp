#include "library/housekeeping.hpp"

#include <chrono>

#include "library/clip_edits.hpp"
#include "library/clip_files.hpp"
#include "library/delete_forever.hpp"
#include "library/library_events.hpp"
#include "library/share_cleanup.hpp"
#include "settings/games_catalogue.hpp"

namespace talvo::library {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;

int64_t now_unix_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : ms;
}

// Each step says whether it may have changed a row: a step that failed
// after it began writing counts as a change, one that read nothing or wrote
// nothing does not.

bool rekey_imported_games(db::Database& db) {
  auto pairs = imported_game_names(db);
  if (!pairs) return false;
  bool changed = false;
  for (const auto& [id, name] : *pairs) {
    auto game = settings::find_catalogue_game(name);
    if (!game) continue;
    // The pair was read from rows that hold it: an update that ran moved them.
    if (rekey_game(db, id, game->id, game->name)) changed = true;
  }
  return changed;
}

// The files of imported clips belong to the program that recorded them: the
// purge drops their rows and our thumbnails but leaves the videos. A video
// that cannot be deleted keeps its clip in the trash, to be tried again at
// the next start.
bool purge_expired_trash(LibraryHost& host, int64_t now_ms) {
  int64_t days = host.current_settings().trash_days;
  int64_t cutoff = now_ms - days * kMsPerDay;
  auto ids = expired_trash_ids(host.database(), cutoff);
  if (!ids || ids->empty()) return false;
  auto deletion = delete_clips_forever(host, *ids, true);
  return !deletion || deletion->deleted > 0;
}

// Only files that are gone while their folder is still there: a clip on a
// drive that is not connected keeps its row.
bool drop_vanished_clips(LibraryHost& host) {
  auto ids = missing_clip_ids(host.database());
  if (!ids || ids->empty()) return false;
  // Rows go one at a time: a failure may come after some of them went.
  auto rows = delete_clip_rows(host.database(), *ids);
  if (!rows) return true;
  auto settings = host.current_settings();
  DeletionScope scope(settings.recorder.clip_folder, settings.library_folders, thumbnails_folder(host.data_dir()));
  for (const auto& clip : *rows) remove_clip_thumbnail(clip, scope);
  return !rows->empty();
}

}  // namespace

void run_housekeeping(LibraryHost& host) { run_housekeeping(host, now_unix_ms()); }

void run_housekeeping(LibraryHost& host, int64_t now_ms) {
  bool changed = rekey_imported_games(host.database());
  changed = purge_expired_trash(host, now_ms) || changed;
  changed = drop_vanished_clips(host) || changed;
  clean_share_folder(host.data_dir());
  // Only a real change is told: every page that hears it asks for its lists
  // again, which at a large library is the heaviest work of a start.
  if (changed) host.emit(kLibraryChangedEvent, library_change_without_clip(kReasonHousekeeping));
}

}  // namespace talvo::library
