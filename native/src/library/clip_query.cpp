#include "library/clip_query.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "library/clip_rows.hpp"
#include "library/sql.hpp"
#include "protocol/json/writer.hpp"
#include "util/kept_room.hpp"
#include "util/unicode.hpp"

namespace talvo::library {

namespace {

std::string_view view_condition(std::string_view view) {
  if (view == "auto") return sql::kViewAuto;
  if (view == "sessions") return sql::kViewSessions;
  if (view == "clips") return sql::kViewClips;
  if (view == "favorites") return sql::kViewFavorites;
  if (view == "screenshots") return sql::kViewScreenshots;
  if (view == "trash") return sql::kViewTrash;
  return sql::kViewAll;
}

std::string_view sort_order(std::string_view sort) {
  if (sort == "oldest") return sql::kOrderOldest;
  if (sort == "longest") return sql::kOrderLongest;
  if (sort == "largest") return sql::kOrderLargest;
  return sql::kOrderNewest;
}

// LIKE pattern text: the escape character itself first, then the wild cards.
std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Searching for the desktop in either language also finds desktop captures.
bool names_the_desktop(std::string_view search) {
  std::string lower = unicode::to_lower(search);
  return lower.find("desktop") != std::string::npos || lower.find("escritorio") != std::string::npos;
}

}  // namespace

BuiltClipQuery build_clip_query(const ClipQuery& query, paths::Rules rules) {
  BuiltClipQuery out;
  out.condition.append(view_condition(query.view));

  if (query.game_id) {
    out.params.push_back(*query.game_id);
    out.condition.append(sql::kGameFilter);
    out.condition.append(std::to_string(out.params.size()));
  }

  if (query.search) {
    std::string_view trimmed = unicode::trim_white_space(*query.search);
    if (!trimmed.empty()) {
      out.params.push_back("%" + escape_like(trimmed) + "%");
      std::string n = std::to_string(out.params.size());
      std::string_view file_name = rules == paths::Rules::Windows ? sql::kFileNameWindows : sql::kFileNamePosix;
      out.condition.append(" AND (title LIKE ?").append(n).append(" ESCAPE '\\'");
      out.condition.append(" OR game_name LIKE ?").append(n).append(" ESCAPE '\\'");
      out.condition.append(" OR ").append(file_name).append(" LIKE ?").append(n).append(" ESCAPE '\\'");
      if (names_the_desktop(trimmed)) out.condition.append(sql::kDesktopGame);
      out.condition.append(")");
    }
  }

  out.order.append(sort_order(query.sort));
  out.in_trash = view_condition(query.view) == sql::kViewTrash;
  // A game's list by date has always come through the game's index, its
  // equal dates in the order the rows were added (newest first: the last
  // added first); every other list outside the trash by id.
  bool by_length_or_size = query.sort == "longest" || query.sort == "largest";
  if (!out.in_trash && (!query.game_id || by_length_or_size))
    out.order.append(query.sort == "oldest" ? sql::kTieOldest : sql::kTieNewest);
  out.sql.append(sql::kListStart).append(out.condition).append(out.order);
  return out;
}

namespace {

// The list's statement with its parameters bound, prepared under the held lock.
Result<db::Statement> prepare_list(db::Database::Lock& lock, const BuiltClipQuery& built) {
  auto stmt = lock.prepare(built.sql);
  if (!stmt) return std::move(stmt).error();
  if (stmt->parameter_count() != static_cast<int>(built.params.size()))
    return Error("the clip list expects " + std::to_string(stmt->parameter_count()) + " parameters, not " +
                 std::to_string(built.params.size()));
  for (std::size_t i = 0; i < built.params.size(); ++i)
    if (auto r = stmt->bind(static_cast<int>(i + 1), std::string_view(built.params[i])); !r) return std::move(r).error();
  return stmt;
}

}  // namespace

namespace {

// The list read in its order, a game's through the game's index (the plain
// text when the file lacks it).
Result<db::Statement> prepare_in_order(db::Database::Lock& lock, const ClipListReads& reads) {
  if (!reads.by_game.empty()) {
    BuiltClipQuery by_game{reads.by_game, reads.plain.params, {}, {}, false};
    if (auto stmt = prepare_list(lock, by_game)) return stmt;
  }
  return prepare_list(lock, reads.plain);
}

}  // namespace

Result<std::vector<Clip>> query_clips(db::Database& db, const ClipQuery& query) {
  ClipListReads reads = clip_list_reads(query);
  auto lock = db.lock();
  auto stmt = prepare_in_order(lock, reads);
  if (!stmt) return std::move(stmt).error();
  return read_clip_rows(*stmt);
}

namespace {

// The rows that wait for their turn: as large as the list when its order has
// nothing to do with the table's (by length, by size), so kept like the
// answer's own room.
util::KeptRoom<std::string>& waiting_room() {
  static util::KeptRoom<std::string> room(std::size_t{128} << 20);
  return room;
}
std::string take_list_scratch() { return waiting_room().take(); }
void give_back_list_scratch(std::string text) { waiting_room().give_back(std::move(text)); }

// Ranks in the list's order, looked up by rowid: a plain table while the
// rowids are dense enough (they count the rows ever added), else halving.
class Ranks {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit Ranks(const std::vector<int64_t>& order) {
    int64_t low = INT64_MAX, high = INT64_MIN;
    for (int64_t r : order) {
      low = std::min(low, r);
      high = std::max(high, r);
    }
    if (!order.empty() && high - low < static_cast<int64_t>(order.size()) * 8 + 4096) {
      base_ = low;
      table_.assign(static_cast<std::size_t>(high - low + 1), kNone);
      for (std::size_t i = 0; i < order.size(); ++i) table_[static_cast<std::size_t>(order[i] - low)] = static_cast<uint32_t>(i);
      return;
    }
    sorted_.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted_.push_back({order[i], static_cast<uint32_t>(i)});
    std::sort(sorted_.begin(), sorted_.end());
  }

  uint32_t of(int64_t rowid) const {
    if (!table_.empty()) {
      if (rowid < base_ || rowid - base_ >= static_cast<int64_t>(table_.size())) return kNone;
      return table_[static_cast<std::size_t>(rowid - base_)];
    }
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<int64_t, uint32_t>{rowid, 0});
    return it != sorted_.end() && it->first == rowid ? it->second : kNone;
  }

 private:
  int64_t base_ = 0;
  std::vector<uint32_t> table_;
  std::vector<std::pair<int64_t, uint32_t>> sorted_;
};

// The list in two passes under the one hold of the lock. First its order:
// the rowids of every item outside the trash in the list's order, read from
// the sort's index alone (its keys and the rowids). Then the rows, in the
// order the table keeps them (rowid order, one walk, no index), each row's
// object written as it is read: straight into the answer when its turn has
// come, set aside until then when it is early. A row that the walk has passed
// without giving it is not in the view. Reading the rows in the sort's order
// instead would fetch them one by one all over the file, and holding a copy
// of every row in each order would make the file several times its table.
//
// Clips arrive in date order, so walked backwards for the newest first (or
// forwards for the oldest) nearly every row comes in its turn; for length or
// size most wait. None when the list must be read the plain way: a row that
// does not read (the plain way gives the error of the first such row in the
// list's order), or anything unexpected.
std::optional<Result<void>> write_in_two_passes(db::Database::Lock& lock, const ClipListReads& reads,
                                                std::string& out) {
  std::vector<int64_t> order;
  {
    auto stmt = lock.prepare(reads.order);
    if (!stmt) return std::nullopt;
    for (;;) {
      auto has_row = stmt->step();
      if (!has_row) return std::nullopt;
      if (!*has_row) break;
      order.push_back(sqlite3_column_int64(stmt->handle(), 0));
    }
  }
  Ranks ranks(order);
  // The walk's direction: the one the order mostly follows.
  std::size_t falling = 0;
  for (std::size_t i = 1; i < order.size(); ++i) falling += order[i] < order[i - 1];
  const bool backwards = falling * 2 > order.size();
  auto passed = [backwards](int64_t rowid, int64_t at) { return backwards ? rowid > at : rowid < at; };

  struct Early {
    std::size_t at = 0, size = 0;
    bool held = false;
  };
  std::vector<Early> early(order.size());
  std::string waiting = take_list_scratch();
  std::size_t next = 0, written = 0;
  ClipJsonRows rows;
  auto put = [&](std::string_view object) {
    if (written++) out.push_back(',');
    out.append(object);
  };
  // Past every row whose turn has come: written when it waited, left out
  // when the walk passed it without giving it.
  auto catch_up = [&](int64_t at) {
    while (next < order.size()) {
      if (early[next].held) {
        put(std::string_view(waiting).substr(early[next].at, early[next].size));
        ++next;
      } else if (passed(order[next], at)) {
        ++next;
      } else {
        break;
      }
    }
  };

  out.push_back('[');
  {
    auto stmt = prepare_list(lock, backwards ? reads.rows_backwards : reads.rows);
    if (!stmt) return give_back_list_scratch(std::move(waiting)), std::nullopt;
    for (;;) {
      auto has_row = stmt->step();
      if (!has_row) return give_back_list_scratch(std::move(waiting)), std::nullopt;
      if (!*has_row) break;
      int64_t rowid = sqlite3_column_int64(stmt->handle(), 0);
      uint32_t rank = ranks.of(rowid);
      if (rank == Ranks::kNone || rank < next) return give_back_list_scratch(std::move(waiting)), std::nullopt;
      catch_up(rowid);
      if (rank == next) {
        if (written++) out.push_back(',');
        if (!rows.append(*stmt, out)) return give_back_list_scratch(std::move(waiting)), std::nullopt;
        ++next;
        continue;
      }
      std::size_t at = waiting.size();
      if (!rows.append(*stmt, waiting)) return give_back_list_scratch(std::move(waiting)), std::nullopt;
      early[rank] = {at, waiting.size() - at, true};
    }
  }
  // The walk is over: whatever still waits is written in its turn.
  for (; next < order.size(); ++next)
    if (early[next].held) put(std::string_view(waiting).substr(early[next].at, early[next].size));
  out.push_back(']');
  give_back_list_scratch(std::move(waiting));
  if (!rows.paths_ok()) return Result<void>(Error(std::string(json::kInvalidPathText)));
  return Result<void>(ok());
}

// Below this many rows ever added, a list by date is read on one thread:
// handing out its parts would cost more than it saves.
constexpr int64_t kRowsForParts = 4000;
constexpr std::size_t kParts = 4;
// What a part's room is made for: rows of about this many bytes (realistic
// ones are about 520), for no more rows than this.
constexpr std::size_t kRowBytes = 640;
constexpr int64_t kMostRowsReserved = 1 << 20;
// The dates looked at to choose where the parts meet.
constexpr int64_t kDateSamples = 64;
// What ready_list_rooms writes of a room: rows of about this many bytes,
// fewer than a realistic row holds, so that no page is made ready that the
// list will not use; and at most this much of an answer's room (the answer
// rooms keep nothing over 128 MiB).
constexpr std::size_t kRowBytesReadied = 400;
constexpr std::size_t kMostAnswerReadied = std::size_t{96} << 20;

// The rooms the parts after the first are written into, kept from one list
// to the next like the answer's own.
util::KeptRoom<std::string>& part_room(std::size_t i) {
  static util::KeptRoom<std::string> rooms[kParts] = {
      util::KeptRoom<std::string>(std::size_t{128} << 20), util::KeptRoom<std::string>(std::size_t{128} << 20),
      util::KeptRoom<std::string>(std::size_t{128} << 20), util::KeptRoom<std::string>(std::size_t{128} << 20)};
  return rooms[i];
}

// The span of the clips' rowids (at least the rows the table holds, so an
// answer's size is known before it is read): none for an empty table.
std::optional<std::pair<int64_t, int64_t>> rowid_span(db::Database::Lock& lock) {
  auto range = lock.prepare("SELECT min(rowid), max(rowid) FROM clips");
  if (!range) return std::nullopt;
  auto has_row = range->step();
  if (!has_row || !*has_row || sqlite3_column_type(range->handle(), 0) != SQLITE_INTEGER) return std::nullopt;
  return std::pair{sqlite3_column_int64(range->handle(), 0), sqlite3_column_int64(range->handle(), 1)};
}

// The room a part after the first is made, for a list of `rows` in `parts`:
// twice its share of the rows, each as long as a long one; only what is
// written takes memory.
std::size_t part_room_size(int64_t rows, std::size_t parts) {
  return static_cast<std::size_t>(std::min<int64_t>(rows, kMostRowsReserved)) / parts * 2 * kRowBytes;
}

// Dates that split the clips into about `parts` runs of equal length, in
// rising order and each once: quantiles of the dates of rows spread evenly
// over the rowids (clips mostly arrive in date order, but any dates serve:
// they only decide how the work is shared). None for a small table.
// `rows` is set to the span of the rowids: at least the rows the table holds.
std::vector<int64_t> part_bounds(db::Database::Lock& lock, std::size_t parts, int64_t& rows) {
  std::vector<int64_t> dates;
  auto span = rowid_span(lock);
  if (!span) return {};
  auto [low, high] = *span;
  rows = high - low + 1;
  if (rows < kRowsForParts) return {};
  auto sample = lock.prepare("SELECT created_at FROM clips WHERE rowid >= ?1 ORDER BY rowid LIMIT 1");
  if (!sample) return {};
  for (int64_t i = 0; i < kDateSamples; ++i) {
    int64_t at = low + (high - low) / kDateSamples * i + (high - low) / (2 * kDateSamples);
    if (!sample->bind(1, at)) return {};
    auto row = sample->step();
    if (row && *row && sqlite3_column_type(sample->handle(), 0) == SQLITE_INTEGER)
      dates.push_back(sqlite3_column_int64(sample->handle(), 0));
    sqlite3_reset(sample->handle());
  }
  std::sort(dates.begin(), dates.end());
  std::vector<int64_t> bounds;
  for (std::size_t p = 1; p < parts && !dates.empty(); ++p) {
    int64_t date = dates[dates.size() * p / parts];
    if (bounds.empty() || date > bounds.back()) bounds.push_back(date);
  }
  return bounds;
}

// One part's statement: the list's own, kept to dates from `low` (when it
// has one) up to before `high` (when it has one), bound after the list's
// own parameters. Every row the list gives has a date, and the parts' ranges
// meet without a gap or an overlap, so each row falls in exactly one part;
// items of equal dates all fall in the same one, in the list's order.
struct PartQuery {
  std::string sql;
  std::vector<int64_t> dates;
};
PartQuery part_query(const ClipListReads& reads, std::optional<int64_t> low, std::optional<int64_t> high) {
  PartQuery part;
  part.sql.append(sql::kListStart).append("(").append(reads.plain.condition).append(")");
  for (auto [bound, op] : {std::pair{low, " AND created_at >= ?"}, std::pair{high, " AND created_at < ?"}}) {
    if (!bound) continue;
    part.dates.push_back(*bound);
    part.sql.append(op).append(std::to_string(reads.plain.params.size() + part.dates.size()));
  }
  part.sql.append(reads.plain.order);
  return part;
}

// The list by date in parts read at once: the first on this thread, straight
// into `out`, the others on threads of their own into rooms of their own,
// then put after it in turn. None when it is read the plain way instead: a
// list too small to share, no snapshot to share, or any part that fails
// (a row that does not read, a path that is not UTF-8: the plain way gives
// the error the list has always given).
std::optional<Result<void>> write_in_parts(db::Database::Lock& lock, const ClipListReads& reads, std::string& out) {
  int64_t rows = 0;
  std::vector<int64_t> bounds = part_bounds(lock, kParts, rows);
  if (bounds.empty()) return std::nullopt;
  const std::size_t parts = bounds.size() + 1;
  // Part i covers the dates from bounds[i - 1] up to bounds[i], oldest first;
  // the list newest first takes them the other way round.
  std::vector<PartQuery> queries;
  for (std::size_t i = 0; i < parts; ++i) {
    std::size_t p = reads.by_date > 0 ? i : parts - 1 - i;
    queries.push_back(part_query(reads, p > 0 ? std::optional(bounds[p - 1]) : std::nullopt,
                                 p < bounds.size() ? std::optional(bounds[p]) : std::nullopt));
  }
  auto snapshot = lock.share_snapshot(parts);
  if (!snapshot) return std::nullopt;

  // Each part's objects, separated by commas, without the brackets.
  auto write_part = [&](std::size_t i, std::string& text) {
    auto stmt = snapshot->prepare(i, queries[i].sql);
    if (!stmt) return false;
    const auto& params = reads.plain.params;
    for (std::size_t n = 0; n < params.size(); ++n)
      if (!stmt->bind(static_cast<int>(n + 1), std::string_view(params[n]))) return false;
    for (std::size_t n = 0; n < queries[i].dates.size(); ++n)
      if (!stmt->bind(static_cast<int>(params.size() + n + 1), queries[i].dates[n])) return false;
    ClipJsonRows rows;
    for (bool first = true;; first = false) {
      auto has_row = stmt->step();
      if (!has_row) return false;
      if (!*has_row) break;
      if (!first) text.push_back(',');
      if (!rows.append(*stmt, text)) return false;
    }
    return rows.paths_ok();
  };

  std::vector<std::string> texts(parts);
  std::unique_ptr<bool[]> done(new bool[parts]());
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < parts; ++i) {
    // Room made here, not by the part's thread as it writes: what a thread
    // takes for itself stays in a heap of its own once given back.
    texts[i] = part_room(i).take();
    texts[i].reserve(part_room_size(rows, parts));
    threads.emplace_back([&, i] { done[i] = write_part(i, texts[i]); });
  }
  const std::size_t start = out.size();
  out.push_back('[');
  const std::size_t first_start = out.size();
  done[0] = write_part(0, out);
  bool all_done = done[0];
  // The whole answer's room at once, where the room given was too small: one
  // copy of the first part, not one for every doubling.
  std::size_t whole = out.size() + parts + 1;
  for (std::size_t i = 1; i < parts; ++i) {
    threads[i - 1].join();
    whole += texts[i].size();
  }
  out.reserve(whole);
  for (std::size_t i = 1; i < parts; ++i) {
    all_done = all_done && done[i];
    if (all_done && !texts[i].empty()) {
      if (out.size() > first_start) out.push_back(',');
      out.append(texts[i]);
    }
    part_room(i).give_back(std::move(texts[i]));
  }
  if (!all_done) {
    out.resize(start);
    return std::nullopt;
  }
  out.push_back(']');
  return Result<void>(ok());
}

}  // namespace

ClipListReads clip_list_reads(const ClipQuery& query) {
  ClipListReads reads;
  reads.plain = build_clip_query(query);
  const BuiltClipQuery& plain = reads.plain;
  if (plain.in_trash) return reads;
  // A game's items are a small part of the library, found by its index and
  // then put in order; a walk of the whole date index, or the rows fetched
  // one by one in a length or size order, would cost far more. (By date,
  // the game's index gives its order, equal dates included.)
  if (query.game_id) {
    reads.by_game = std::string(sql::kListByGameStart) + plain.condition + plain.order;
    return reads;
  }
  if (query.sort != "longest" && query.sort != "largest") {
    reads.by_date = query.sort == "oldest" ? 1 : -1;
    return reads;
  }
  reads.two_passes = true;
  reads.order = std::string(sql::kListOrderStart) + plain.order;
  reads.rows.sql = std::string(sql::kListRowsStart) + plain.condition + std::string(sql::kListRowsForwards);
  reads.rows.params = plain.params;
  reads.rows_backwards.sql = std::string(sql::kListRowsStart) + plain.condition + std::string(sql::kListRowsBackwards);
  reads.rows_backwards.params = plain.params;
  return reads;
}

void ready_list_rooms(db::Database& db, std::string& answer) {
  if (!answer.empty()) return;
  int64_t rows = 0;
  {
    auto lock = db.lock();
    auto span = rowid_span(lock);
    if (!span) return;
    rows = span->second - span->first + 1;
  }
  if (rows < kRowsForParts) return;
  // Written as the list would write it (the memory is the kernel's to clear
  // either way), then emptied: the room keeps what was mapped.
  auto ready = [](std::string& room, std::size_t reserve, std::size_t write) {
    room.reserve(reserve);
    room.resize(std::min(write, room.capacity()));
    room.clear();
  };
  const auto share = static_cast<std::size_t>(std::min<int64_t>(rows, kMostRowsReserved)) / kParts;
  for (std::size_t i = 1; i < kParts; ++i) {
    std::string room = part_room(i).take();
    ready(room, part_room_size(rows, kParts), share * kRowBytesReadied);
    part_room(i).give_back(std::move(room));
  }
  const std::size_t whole = std::min(share * kParts * kRowBytes, kMostAnswerReadied);
  ready(answer, whole, std::min(share * kParts * kRowBytesReadied, kMostAnswerReadied));
}

Result<void> write_clip_list(db::Database& db, const ClipQuery& query, std::string& out) {
  return write_clip_list(db, clip_list_reads(query), out);
}

Result<void> write_clip_list(db::Database& db, const ClipListReads& reads, std::string& out) {
  auto lock = db.lock();
  if (reads.by_date != 0) {
    std::size_t start = out.size();
    if (auto done = write_in_parts(lock, reads, out)) return std::move(*done);
    out.resize(start);
  }
  if (reads.two_passes) {
    std::size_t start = out.size();
    if (auto done = write_in_two_passes(lock, reads, out)) return std::move(*done);
    out.resize(start);
  }
  auto stmt = prepare_in_order(lock, reads);
  if (!stmt) return std::move(stmt).error();
  return write_clip_rows_json(*stmt, out);
}

}  // namespace talvo::library
