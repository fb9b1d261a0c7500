#pragma once
// The clip list behind every library view: ClipQuery in, clips out.
//
// Thread rules: any thread. The SQL text is built from fixed fragments before
// the database lock is taken; the lock is then held while every row is read.

#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "library/clip.hpp"
#include "protocol/json/record.hpp"
#include "util/error.hpp"
#include "util/paths.hpp"

namespace talvo::library {

// The list_clips argument. Unknown view and sort texts fall back to every
// item outside the trash, newest first.
struct ClipQuery {
  std::string view;  // all, clips, auto, sessions, screenshots, favorites, trash
  std::optional<std::string> game_id;
  std::optional<std::string> search;
  std::string sort;  // newest, oldest, longest, largest
};

// The statement text and its parameters, bound as texts to ?1, ?2, ... in order.
struct BuiltClipQuery {
  std::string sql;
  std::vector<std::string> params;
  // The parts of `sql`: what follows its WHERE, and its " ORDER BY ...".
  std::string condition;
  std::string order;
  bool in_trash = false;
};

// The file-name part of the search splits paths by the separator of the
// given rules (the host's by default).
BuiltClipQuery build_clip_query(const ClipQuery& query, paths::Rules rules = paths::kHostRules);

// How write_clip_list reads a query's list, for the benchmarks and the tests
// to look into. `plain` is the list read in its order: in the trash, by
// date, and what every other way gives way to. A game's own list goes
// through the game's index (`by_game`, the same list). By length or size,
// in two passes: the order, then the rows in the table's own order.
struct ClipListReads {
  BuiltClipQuery plain;
  std::string by_game;             // when not empty; the plain list's parameters
  bool two_passes = false;
  std::string order;               // no parameters
  BuiltClipQuery rows;             // in rowid order; the plain list's parameters
  BuiltClipQuery rows_backwards;   // the same, the other way
  // A list by date outside the trash and any game's (through the date index):
  // one large enough is read in parts of consecutive dates, each on its own
  // thread and connection, all on one snapshot of the file. 0 for any other
  // list; 1 oldest first; -1 newest first.
  int by_date = 0;
};
ClipListReads clip_list_reads(const ClipQuery& query);

// Every clip the query selects, in its order; no limit.
Result<std::vector<Clip>> query_clips(db::Database& db, const ClipQuery& query);

// The same clips as their JSON array, appended to `out` while the rows are
// read (write_clip_rows_json): the bytes json::to_text gives for what
// query_clips returns, and its errors. On failure `out` holds a partial text.
Result<void> write_clip_list(db::Database& db, const ClipQuery& query, std::string& out);
// The same, read the way `reads` says (write_clip_list gives it
// clip_list_reads(query)): for the benchmarks to weigh other ways of reading.
Result<void> write_clip_list(db::Database& db, const ClipListReads& reads, std::string& out);

// Readies the memory the next list of every clip writes into, so that the
// first list after the file is opened does not pay for it: fresh memory
// costs a page fault every 4 KiB as it is first written, several times the
// cost of writing the list itself. `answer` is made room for the whole list
// and the rooms of the parts it is read in for theirs, each written once up
// to a realistic row's share (past that, a longer list maps its own).
// `answer` is an empty room (a text that holds anything is left as it is).
// Nothing for a library too small to be read in parts, or one that cannot
// be read.
void ready_list_rooms(db::Database& db, std::string& answer);

}  // namespace talvo::library

namespace talvo::json {

template <>
struct RecordSpec<library::ClipQuery> {
  using Q = library::ClipQuery;
  static constexpr std::string_view name = "ClipQuery";
  // The page sends it by keys only; an array is not a query.
  static constexpr bool object_only = true;
  // view and sort default to empty text when missing, but null is not text.
  static constexpr auto fields = std::make_tuple(field_or_default("view", &Q::view), field("gameId", &Q::game_id),
                                                 field("search", &Q::search), field_or_default("sort", &Q::sort));
};

}  // namespace talvo::json
