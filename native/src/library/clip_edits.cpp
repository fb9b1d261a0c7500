/*
 * Changes and queries clip rows: favourites, titles, trash marks, deletions, and lists of ids,
 * paths and game names. The functions share one shape: take the database lock, prepare a
 * statement, bind its numbered parameters, run or step it, and hand any error straight back. Both
 * trash marks go through run_per_id, and both trash id lists through first_column_texts. Sorting
 * paths and asking the disk about files wait until the lock's scope has ended. Deleting here
 * concerns rows alone; delete_clip_rows returns the removed clips to its caller.
 */
#include "library/clip_edits.hpp"

#include <algorithm>
#include <system_error>

#include "library/clip_rows.hpp"
#include "library/path_text.hpp"
#include "library/sql.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"

namespace talvo::library {

namespace {

// Runs one statement with (id) or (id, value) for every id, under one hold of the lock.
template <class Bind>
Result<void> run_per_id(db::Database& db, std::string_view text, const std::vector<std::string>& ids, Bind&& bind) {
  // Taken once for the whole list, while the statement is prepared anew for each id. The first
  // error ends the loop, and the ids after it are not tried.
  auto lock = db.lock();
  for (const auto& id : ids) {
    auto stmt = lock.prepare(text);
    if (!stmt) return std::move(stmt).error();
    if (auto r = stmt->bind(1, std::string_view(id)); !r) return r;
    // Parameter 1 is already the id; the callback fills whatever else the statement takes.
    if (auto r = bind(*stmt); !r) return r;
    if (auto r = stmt->run(); !r) return r;
  }
  return ok();
}

// Steps the statement to its end, so the caller must keep holding the lock it was prepared under.
// A step has three outcomes: an error, a row, or no more rows, which is the normal way out.
Result<std::vector<std::string>> first_column_texts(db::Statement& stmt) {
  std::vector<std::string> out;
  for (;;) {
    auto has_row = stmt.step();
    if (!has_row) return std::move(has_row).error();
    if (!*has_row) return out;
    auto id = stmt.row().text(0);
    if (!id) return std::move(id).error();
    out.push_back(std::move(*id));
  }
}

}  // namespace

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  // "/a/b/" names the folder b: drop trailing separators before asking for the parent.
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  // Only a root such as "/" is left without a relative part, or an empty path; neither has a
  // parent to name.
  if (!p.has_relative_path()) return std::nullopt;
  auto parent = p.parent_path();
  // A bare "clip.mp4" has an empty parent. "/a/b/" has become "/a/b" by now and gives "/a".
  if (parent.empty()) return std::nullopt;
  return parent;
}

Result<void> update_favorite(db::Database& db, std::string_view id, bool favorite) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kUpdateFavorite);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, id); !r) return r;
  if (auto r = stmt->bind(2, favorite); !r) return r;
  return stmt->run();
}

Result<void> update_title(db::Database& db, std::string_view id, const std::optional<std::string>& title) {
  // Stays empty for a missing title and for one of white space only, so both are bound as no
  // value. "  Boss fight " is stored as "Boss fight".
  std::optional<std::string> stored;
  if (title) {
    std::string_view trimmed = unicode::trim_white_space(*title);
    if (!trimmed.empty()) stored = std::string(trimmed);
  }
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kUpdateTitle);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, id); !r) return r;
  if (auto r = stmt->bind(2, stored); !r) return r;
  return stmt->run();
}

Result<void> mark_trashed(db::Database& db, const std::vector<std::string>& ids, int64_t now_ms) {
  // Each id gets the same time, so clips trashed together carry one timestamp.
  return run_per_id(db, sql::kMarkTrashed, ids, [&](db::Statement& s) { return s.bind(2, now_ms); });
}

Result<void> clear_trashed(db::Database& db, const std::vector<std::string>& ids) {
  // This statement takes the id alone, so the callback binds nothing.
  return run_per_id(db, sql::kClearTrashed, ids, [](db::Statement&) { return ok(); });
}

Result<std::vector<Clip>> delete_clip_rows(db::Database& db, const std::vector<std::string>& ids) {
  std::vector<Clip> deleted;
  for (const auto& id : ids) {
    // Loaded before the delete, since the caller is given the full clip after its row has gone.
    auto clip = load_clip(db, id);
    if (!clip) return std::move(clip).error();
    // An id without a row is skipped rather than treated as an error. An id listed twice therefore
    // comes back once: its second load finds nothing.
    if (!*clip) continue;
    auto lock = db.lock();
    auto stmt = lock.prepare(sql::kDeleteClip);
    if (!stmt) return std::move(stmt).error();
    if (auto r = stmt->bind(1, std::string_view(id)); !r) return std::move(r).error();
    if (auto r = stmt->run(); !r) return std::move(r).error();
    // Added only after the delete ran without error. The first star opens the Result, the second
    // the optional inside it.
    deleted.push_back(std::move(**clip));
  }
  return deleted;
}

Result<std::vector<std::string>> trashed_clip_ids(db::Database& db) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kTrashedIds);
  if (!stmt) return std::move(stmt).error();
  return first_column_texts(*stmt);
}

Result<std::vector<std::string>> expired_trash_ids(db::Database& db, int64_t cutoff_ms) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kExpiredTrashIds);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, cutoff_ms); !r) return std::move(r).error();
  return first_column_texts(*stmt);
}

Result<bool> clip_path_exists(db::Database& db, const std::filesystem::path& path) {
  std::string text = path_text(path);
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kCountPath);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, std::string_view(text)); !r) return std::move(r).error();
  auto has_row = stmt->step();
  if (!has_row) return std::move(has_row).error();
  // No row at all is answered like a count of zero.
  if (!*has_row) return false;
  auto n = stmt->row().int64(0);
  if (!n) return std::move(n).error();
  return *n > 0;
}

Result<std::vector<std::filesystem::path>> clip_file_paths(db::Database& db) {
  // Each path is split once, into its key; the keys are then sorted as texts.
  // A stable sort keeps the first of equal paths, as a set would.
  struct Entry {
    // Used for both the order and the test for equality; the text beside it is what gets returned.
    std::string key;
    std::string text;
  };
  std::vector<Entry> entries;
  {
    // Held only for this block, so sorting does not keep other users of the database waiting.
    auto lock = db.lock();
    auto stmt = lock.prepare(sql::kClipFilePaths);
    if (!stmt) return std::move(stmt).error();
    for (;;) {
      auto has_row = stmt->step();
      if (!has_row) return std::move(has_row).error();
      if (!*has_row) break;
      auto row = stmt->row();
      auto path = row.text(0);
      if (!path) return std::move(path).error();
      auto thumb = row.optional_text(1);
      if (!thumb) return std::move(thumb).error();
      // Braced values are evaluated from left to right, so the key is made before the text is
      // moved away.
      entries.push_back({paths::order_key(*path), std::move(*path)});
      if (*thumb) entries.push_back({paths::order_key(**thumb), std::move(**thumb)});
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  // Drops only neighbours with equal keys, so it depends on the sort: keys b, a, b become a, b, b
  // and then a, b. What lies from `last` onwards is leftover, which is why the copy below stops
  // there.
  auto last = std::unique(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key == b.key; });
  std::vector<std::filesystem::path> files;
  files.reserve(static_cast<std::size_t>(last - entries.begin()));
  for (auto it = entries.begin(); it != last; ++it) files.emplace_back(std::move(it->text));
  return files;
}

Result<std::vector<std::string>> missing_clip_ids(db::Database& db) {
  std::vector<std::pair<std::string, std::string>> rows;
  {
    // The rows are copied out under the lock and the files checked after its release, so a slow
    // drive does not block the database.
    auto lock = db.lock();
    auto stmt = lock.prepare(sql::kClipIdsAndPaths);
    if (!stmt) return std::move(stmt).error();
    for (;;) {
      auto has_row = stmt->step();
      if (!has_row) return std::move(has_row).error();
      if (!*has_row) break;
      auto row = stmt->row();
      auto id = row.text(0);
      if (!id) return std::move(id).error();
      auto path = row.text(1);
      if (!path) return std::move(path).error();
      rows.emplace_back(std::move(*id), std::move(*path));
    }
  }
  std::vector<std::string> missing;
  for (auto& [id, text] : rows) {
    std::filesystem::path path(text);
    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    if (!ec) continue;
    // Other errors, such as a denied permission, do not prove that the file is gone, so the row is
    // not reported. Links are followed, so a link whose target is gone can count as missing.
    if (ec != std::errc::no_such_file_or_directory) continue;
    auto folder = parent_folder(path);
    // With no folder to check, a removed drive cannot be ruled out.
    if (!folder) continue;
    // A folder that is gone too means a removed or disconnected drive: keep the row.
    (void)std::filesystem::status(*folder, ec);
    if (ec) continue;
    // Reached only when the file is absent and its folder still answers: "/media/usb/a.mp4" is
    // listed while "/media/usb" can be read, and not once the drive is unplugged.
    missing.push_back(std::move(id));
  }
  return missing;
}

Result<std::vector<std::pair<std::string, std::string>>> imported_game_names(db::Database& db) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kImportedGameNames);
  if (!stmt) return std::move(stmt).error();
  // Pairs of id and name in the order the query gives them; an error in either column gives up the
  // whole list.
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::move(has_row).error();
    if (!*has_row) return out;
    auto row = stmt->row();
    auto id = row.text(0);
    if (!id) return std::move(id).error();
    auto name = row.text(1);
    if (!name) return std::move(name).error();
    out.emplace_back(std::move(*id), std::move(*name));
  }
}

Result<void> rekey_game(db::Database& db, std::string_view old_id, std::string_view new_id,
                        std::string_view new_name) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kRekeyGame);
  if (!stmt) return std::move(stmt).error();
  // The old id comes first, then the new id and name; these positions must stay in step with the
  // placeholders of the statement.
  if (auto r = stmt->bind(1, old_id); !r) return r;
  if (auto r = stmt->bind(2, new_id); !r) return r;
  if (auto r = stmt->bind(3, new_name); !r) return r;
  return stmt->run();
}

}  // namespace talvo::library
