/*
 * Runs the two statements behind the library view and copies their rows into plain structs.
 * Columns are read by position, so the order in the SQL text and the indexes here must change
 * together. A failed step or column read ends the query with its error, and no partial result is
 * returned.
 */
#include "library/library_counts.hpp"

#include "library/sql.hpp"

namespace talvo::library {

Result<LibraryCounts> query_library_counts(db::Database& db) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kLibraryCounts);
  if (!stmt) return std::move(stmt).error();
  auto has_row = stmt->step();
  if (!has_row) return std::move(has_row).error();
  if (!*has_row) return Error("the library counts gave no row");
  auto row = stmt->row();
  LibraryCounts counts;
  // Listed in column order: entry 0 receives column 0 and entry 6 column 6; column 7, the size, is
  // wider and read separately below.
  uint32_t* targets[] = {&counts.all,         &counts.clips,     &counts.auto_, &counts.sessions,
                         &counts.screenshots, &counts.favorites, &counts.trash};
  for (int i = 0; i < 7; ++i) {
    auto n = row.uint32(i);
    if (!n) return std::move(n).error();
    *targets[i] = *n;
  }
  auto size = row.int64(7);
  if (!size) return std::move(size).error();
  counts.size_bytes = static_cast<uint64_t>(*size);
  return counts;
}

Result<std::vector<GameSummary>> query_game_summaries(db::Database& db) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kGameSummaries);
  if (!stmt) return std::move(stmt).error();
  std::vector<GameSummary> out;
  // Left only by a return: running out of rows gives the list, which is empty when there were
  // none.
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::move(has_row).error();
    if (!*has_row) return out;
    auto row = stmt->row();
    GameSummary g;
    auto id = row.text(0);
    if (!id) return std::move(id).error();
    auto name = row.text(1);
    if (!name) return std::move(name).error();
    auto count = row.uint32(2);
    if (!count) return std::move(count).error();
    auto last = row.int64(3);
    if (!last) return std::move(last).error();
    auto size = row.int64(4);
    if (!size) return std::move(size).error();
    auto thumb = row.optional_text(5);
    if (!thumb) return std::move(thumb).error();
    g.game_id = std::move(*id);
    g.game_name = std::move(*name);
    g.count = *count;
    g.last_at = *last;
    g.size_bytes = static_cast<uint64_t>(*size);
    // The outer value was checked for a read error above; an empty inner one means the game has no
    // thumbnail.
    if (*thumb) g.thumbnail_path = std::filesystem::path(std::move(**thumb));
    out.push_back(std::move(g));
  }
}

}  // namespace talvo::library
