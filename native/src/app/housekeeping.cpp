/*
 * Runs the library's maintenance steps in a fixed order on the shared application state. The
 * database steps fetch their candidates first and return quietly if a query fails, so the later
 * steps still run. Where rows and files both go, the rows are deleted first and the files are then
 * taken from the rows the deletion handed back. The pages are notified once, at the end.
 */
#include "app/housekeeping.hpp"

#include <optional>
#include <system_error>

#include "app/application.hpp"
#include "app/events.hpp"
#include "app/library_commands.hpp"
#include "app/library_upkeep.hpp"
#include "app/state.hpp"
#include "library/clip_edits.hpp"
#include "settings/games_catalogue.hpp"

namespace talvo::app {
namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr auto kShareLifetime = std::chrono::seconds(259'200);

// Games whose name is not in the catalogue keep their identity, and a rekey that fails does not
// stop the remaining ones.
void rekey_imported_games(AppState& state) {
  auto pairs = library::imported_game_names(*state.db);
  if (!pairs) return;
  for (const auto& [id, name] : *pairs) {
    auto game = settings::find_catalogue_game(name);
    if (game) (void)library::rekey_game(*state.db, id, game->id, game->name);
  }
}

void purge_expired_trash(AppState& state) {
  // The days are widened to 64 bits before multiplying: 30 days are 2,592,000,000 ms, more than a
  // signed 32-bit integer holds.
  int64_t cutoff = now_unix_ms() - static_cast<int64_t>(state.current_settings().trash_days) * kDayMs;
  auto ids = library::expired_trash_ids(*state.db, cutoff);
  if (!ids || ids->empty()) return;
  auto rows = library::delete_clip_rows(*state.db, *ids);
  if (!rows) return;
  auto thumbnails = state.data_dir / "thumbnails";
  auto clip_folder = state.current_settings().recorder.clip_folder;
  for (const auto& clip : *rows) {
    // Imported videos belong to the program that recorded them.
    if (clip.trigger == library::kTriggerImport) remove_owned_thumbnail(clip, thumbnails);
    else remove_clip_files(clip, thumbnails, clip_folder);
  }
}

// The video is already gone for these rows, so only the thumbnail is left to remove.
void drop_vanished_clips(AppState& state) {
  auto ids = library::missing_clip_ids(*state.db);
  if (!ids || ids->empty()) return;
  auto rows = library::delete_clip_rows(*state.db, *ids);
  if (!rows) return;
  auto thumbnails = state.data_dir / "thumbnails";
  for (const auto& clip : *rows) remove_owned_thumbnail(clip, thumbnails);
}

// The newest last-write time of the folder's direct entries; none when the
// folder cannot be listed.
std::optional<std::optional<std::filesystem::file_time_type>> newest_entry(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) return std::nullopt;
  // Stays empty when there are no entries or none has a readable time; clean_share_folder treats
  // both alike.
  std::optional<std::filesystem::file_time_type> newest;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code tec;
    auto t = it->last_write_time(tec);
    if (tec) continue;
    if (!newest || t > *newest) newest = t;
  }
  return newest;
}

}  // namespace

void clean_share_folder(const std::filesystem::path& data_dir, std::filesystem::file_time_type now) {
  std::error_code ec;
  std::filesystem::directory_iterator it(data_dir / "share", ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code dec;
    if (!std::filesystem::is_directory(it->path(), dec)) continue;
    auto newest = newest_entry(it->path());
    // The tests run left to right so that neither optional is dereferenced while empty. A newest
    // entry 4 days old (345,600 s) exceeds the 259,200 s lifetime and the folder goes; one 2 days
    // old keeps it.
    bool remove = !newest || !*newest || **newest > now || now - **newest > kShareLifetime;
    if (remove) std::filesystem::remove_all(it->path(), dec);
  }
}

void run_housekeeping(Application& app) {
  auto state = app.state();
  rekey_imported_games(*state);
  purge_expired_trash(*state);
  drop_vanished_clips(*state);
  clean_share_folder(state->data_dir);
  // Sent even when no step changed anything, and without a clip, since the change is not about a
  // single one.
  emit_library_change(app, reason::kHousekeeping, nullptr);
}

}  // namespace talvo::app
