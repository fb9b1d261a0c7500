// The list_clips answer is written straight from the rows, read the way
// library/clip_query.cpp chooses for the query (through the date index, a
// game's index, or in two passes), with stored markers passed on as they
// stand when they are written as the program writes them. It must be the
// very text the clips read one by one in the list's order and written out
// give, for every view, sort and filter the page can ask for: on a generated
// library (dates in no order, rowids with a gap), on a realistic one (added
// in date order, markers as the recorder writes them), with items equal in
// every sort key, and markers written otherwise or damaged.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../bench/generated_library.hpp"
#include "app/library_commands.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "library/library_counts.hpp"
#include "library/sql.hpp"
#include "library_support.hpp"
#include "protocol/json/reader.hpp"
#include "protocol/json/record.hpp"

using namespace talvo;
using library::Clip;
using library::ClipQuery;
using libtest::make_clip;
using libtest::TempLibrary;

namespace {

constexpr const char* kViews[] = {"all", "clips", "auto", "sessions", "screenshots", "favorites", "trash"};
constexpr const char* kSorts[] = {"newest", "oldest", "longest", "largest"};
// The indexes that give the list its order outside the trash.
constexpr const char* kOrderIndexes[] = {"clips_list_by_date", "clips_order_length", "clips_order_size"};

struct Filter {
  std::optional<std::string> game;
  std::optional<std::string> search;
};

// No filter, games (a generated one, a realistic one, none that exists, the
// desktop), searches that hit titles, file names, the desktop and the LIKE
// wild cards taken literally, a blank search, and a game with a search.
const Filter kFilters[] = {
    {},           {"game-07", {}},     {"cs2", {}},     {"", {}},           {"desktop", {}},
    {{}, "jugada 12"}, {{}, "Escritorio"}, {{}, "%"},   {{}, "_"},          {{}, "\\"},
    {{}, "ñandú"}, {{}, "clip-00012"},  {{}, "   "},    {"game-07", "jugada"}, {"cs2", "increíble 1"},
};

// Markers texts that read but are not written the way the program writes
// them, and texts that do not read: each listed as reading and writing it
// again gives (no markers for the damaged ones).
const char* kOtherMarkers[] = {
    R"([ {"kind":"kill","label":"Baja","offsetMs":5} ])",
    R"([{"label":"Baja","kind":"kill","offsetMs":5}])",
    R"([["kill","Baja",5]])",
    R"([{"kind":"kill","label":"Baja","offsetMs":5,"extra":{"a":[1]}}])",
    R"([{"kind":"\u006Bill","label":"\/","offsetMs":5}])",
    R"([{"kind":"kill","label":"Baja","offsetMs":5},])",
    R"([{"kind":"kill","label":"Baja"}])",
    R"({"kind":"kill"})",
    "[{\"kind\":\"\xC3\",\"label\":\"l\",\"offsetMs\":1}]",
    R"([{"kind":"kill","label":"Baja","offsetMs":18446744073709551616}])",
    "",
};

// Items the generated rows do not have: texts to escape, characters beyond
// ASCII, figures at their limits, the desktop, the trash, markers written
// otherwise or damaged, and items equal in every sort key but the id.
void add_odd_items(TempLibrary& lib, int64_t base) {
  Clip odd = libtest::odd_clip("odd", base + 1);
  odd.path = "/v/ñandú \"citas\" \\ tab\t/\xF0\x9F\x8E\xAE clip-00012.mp4";
  odd.title = "T\u00edtulo 100% _x_ \\ \x7f";
  Clip desk = make_clip("desk", base + 2);
  desk.game_id = "desktop";
  desk.game_name = "Escritorio";
  desk.kind = "screenshot";
  desk.duration_ms = 1;
  desk.size_bytes = 2;
  Clip early = make_clip("early", -5);
  early.trigger = "session";
  early.deleted_at = 7;
  early.duration_ms = 3;
  early.size_bytes = 4;
  early.markers = {{"death", "", 99}};
  for (const Clip& c : {odd, desk, early}) ASSERT_TRUE(library::insert_clip(*lib, c).ok());
  int n = 0;
  for (const char* markers : kOtherMarkers) {
    Clip c = make_clip("markers-" + std::to_string(n), base + 10 + n);
    c.game_id = "cs2";
    c.game_name = "Counter-Strike 2";
    ASSERT_TRUE(library::insert_clip(*lib, c).ok());
    auto lock = lib.db->lock();
    auto stmt = lock.prepare("UPDATE clips SET markers = ?1 WHERE id = ?2");
    ASSERT_TRUE(stmt && stmt->bind(1, std::string_view(markers)) && stmt->bind(2, c.id) && stmt->run());
    ++n;
  }
  // Equal dates, lengths and sizes, in and out of one game, some trashed.
  for (const char* id : {"tie-c", "tie-a", "tie-e", "tie-b", "tie-d"}) {
    Clip c = make_clip(id, base + 100);
    c.duration_ms = 777;
    c.size_bytes = 888;
    c.game_id = id[4] < 'c' ? "cs2" : "game-07";
    c.game_name = "Empate";
    c.title = std::string("jugada ") + id;
    if (id[4] == 'e') c.deleted_at = 9;
    ASSERT_TRUE(library::insert_clip(*lib, c).ok());
  }
}

void generate(TempLibrary& lib, int size) {
  auto lock = lib.db->lock();
  auto stmt = lock.prepare(bench::kGenerate);
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(stmt->bind(1, int64_t{size}).ok());
  ASSERT_TRUE(stmt->run().ok());
}

std::vector<ClipQuery> every_query() {
  std::vector<ClipQuery> out;
  for (const char* view : kViews)
    for (const char* sort : kSorts)
      for (const Filter& f : kFilters) out.push_back({view, f.game, f.search, sort});
  // Texts the page never sends fall back to the defaults.
  out.push_back({"", std::nullopt, std::nullopt, ""});
  out.push_back({"Trash", std::nullopt, std::nullopt, "Oldest"});
  return out;
}

std::string label(const ClipQuery& q) {
  return q.view + "/" + q.sort + " game=" + q.game_id.value_or("-") + " search=" + q.search.value_or("-");
}

// The answer through records: every clip read in the list's order, then the
// records written out (markers read and written again).
std::string answer_through_records(db::Database& db, const ClipQuery& q) {
  auto clips = library::query_clips(db, q);
  if (!clips) return "error: " + clips.error().message();
  auto text = json::to_text(*clips);
  return text ? *text : "error: " + text.error().message();
}

std::vector<std::string> column_texts(const std::filesystem::path& file, const std::string& sql,
                                      const std::vector<std::string>& params) {
  sqlite3* plain = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(plain, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(plain);
  for (std::size_t i = 0; i < params.size(); ++i)
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::string> out;
  while (sqlite3_step(stmt) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(plain);
  return out;
}

std::vector<std::string> ids_of(db::Database& db, const ClipQuery& q) {
  auto clips = library::query_clips(db, q);
  std::vector<std::string> ids;
  if (!clips) return ids;
  for (const Clip& c : *clips) ids.push_back(c.id);
  return ids;
}

std::string answer_now(db::Database& db, const ClipQuery& q) {
  auto text = app::list_clips_text(db, q);
  return text ? *text : "error: " + text.error().message();
}

std::string plan_of(db::Database& db, const std::string& sql, const std::vector<std::string>& params = {}) {
  auto lock = db.lock();
  auto stmt = lock.prepare("EXPLAIN QUERY PLAN " + sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  if (!stmt) return {};
  for (std::size_t i = 0; i < params.size(); ++i) EXPECT_TRUE(stmt->bind(static_cast<int>(i + 1), params[i]));
  std::string plan;
  while (*stmt->step()) plan += std::string(*stmt->row().text_view(3)) + "; ";
  return plan;
}

// Every query's answer now, then the same through records with the list
// read plainly (the order indexes dropped: the ORDER BY alone decides).
void expect_answers_as_through_records(TempLibrary& lib) {
  auto queries = every_query();
  std::vector<std::string> now;
  for (const auto& q : queries) now.push_back(answer_now(*lib, q));
  auto counts_now = json::to_text_unchecked(*library::query_library_counts(*lib));
  auto games_now = *json::to_text(*library::query_game_summaries(*lib));

  for (const char* index : kOrderIndexes) lib.exec(std::string("DROP INDEX ") + index);
  std::size_t listed = 0;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(label(queries[i]));
    std::string before = answer_through_records(*lib, queries[i]);
    ASSERT_FALSE(before.starts_with("error")) << before;
    EXPECT_TRUE(now[i] == before) << "answers differ (" << now[i].size() << " and " << before.size() << " bytes)";
    if (queries[i].search) {
      auto built = library::build_clip_query(queries[i]);
      EXPECT_EQ(ids_of(*lib, queries[i]),
                column_texts(lib.folder / "talvo.db", "SELECT id FROM (" + built.sql + ")", built.params))
          << "SQLite's own functions select the same items";
    }
    listed += before.size();
  }
  EXPECT_EQ(json::to_text_unchecked(*library::query_library_counts(*lib)), counts_now);
  EXPECT_EQ(*json::to_text(*library::query_game_summaries(*lib)), games_now);
  // The queries did list clips: tens of megabytes of answers in all.
  EXPECT_GT(listed, std::size_t{50} << 20);
}

}  // namespace

TEST(ClipListText, EveryViewSortAndFilterAnswersAsThroughRecordsOnAGeneratedLibrary) {
  TempLibrary lib;
  generate(lib, 10000);
  add_odd_items(lib, 1600000000000);
  // A rowid far beyond the others: the two passes then find ranks by halving.
  lib.exec("UPDATE clips SET rowid = 5000000000 WHERE id = 'tie-a'");
  expect_answers_as_through_records(lib);
}

TEST(ClipListText, EveryViewSortAndFilterAnswersAsThroughRecordsOnARealisticLibrary) {
  TempLibrary lib;
  ASSERT_TRUE(bench::add_realistic_rows(*lib, 10000));
  add_odd_items(lib, bench::kRealisticStart + 100);
  expect_answers_as_through_records(lib);
}

// Items equal in every sort key come in the order the indexes of earlier
// versions gave them (by id): the same answer as before for every view, sort
// and filter, read there with the order text as it was (without the id).
TEST(ClipListText, EqualItemsKeepTheOrderThePreviousIndexesGave) {
  TempLibrary lib;
  generate(lib, 300);
  add_odd_items(lib, 1600000000000);
  for (int i = 0; i < 40; ++i) {
    Clip c = make_clip("same-" + std::to_string((i * 7919) % 40), 1600000000500 + i % 3);
    c.duration_ms = 5000 + i % 2;
    c.size_bytes = 6000 + i % 2;
    c.game_id = i % 2 ? "cs2" : "game-07";
    c.title = "jugada igual";
    ASSERT_TRUE(library::insert_clip(*lib, c).ok());
  }
  // The answers are those of the records in the list's order (the tests
  // above); here that order is the one the previous indexes gave.
  std::vector<std::vector<std::string>> now;
  auto queries = every_query();
  for (const auto& q : queries) {
    now.push_back(ids_of(*lib, q));
    EXPECT_EQ(answer_now(*lib, q), answer_through_records(*lib, q)) << label(q);
  }

  for (const char* index : kOrderIndexes) lib.exec(std::string("DROP INDEX ") + index);
  lib.exec(bench::kPreviousListIndexes);
  for (std::size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(label(queries[i]));
    auto built = library::build_clip_query(queries[i]);
    std::string before_text = std::string(library::sql::kListStart) + built.condition;
    std::string_view sort = queries[i].sort;
    before_text += sort == "oldest"    ? library::sql::kOrderOldest
                   : sort == "longest" ? library::sql::kOrderLongest
                   : sort == "largest" ? library::sql::kOrderLargest
                                       : library::sql::kOrderNewest;
    EXPECT_EQ(now[i], column_texts(lib.folder / "talvo.db", before_text, built.params));
  }
}

// No list needs a sort step of its own: by date it walks the covering date
// index, by length or size the order comes from that sort's index alone and
// the rows from one walk of the table; the trash has its indexes; a game's
// list goes through the game's index (only its items are then put in order).
TEST(ClipListText, EveryListIsReadThroughItsIndexes) {
  TempLibrary lib;
  generate(lib, 2000);
  for (const char* view : kViews)
    for (const char* sort : kSorts) {
      SCOPED_TRACE(std::string(view) + "/" + sort);
      auto reads = library::clip_list_reads({view, std::nullopt, std::nullopt, sort});
      if (std::string(view) == "trash") {
        std::string plan = plan_of(*lib, reads.plain.sql);
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
        EXPECT_NE(plan.find("INDEX clips_trash_"), std::string::npos) << plan;
        continue;
      }
      std::string_view s = sort;
      if (s == "longest" || s == "largest") {
        ASSERT_TRUE(reads.two_passes);
        std::string order = plan_of(*lib, reads.order);
        EXPECT_EQ(order.find("TEMP B-TREE"), std::string::npos) << order;
        EXPECT_NE(order.find(s == "longest" ? "COVERING INDEX clips_order_length" : "COVERING INDEX clips_order_size"),
                  std::string::npos)
            << order;
        for (const auto* rows : {&reads.rows, &reads.rows_backwards}) {
          std::string plan = plan_of(*lib, rows->sql, rows->params);
          EXPECT_EQ(plan, "SCAN clips; ") << rows->sql;
        }
        continue;
      }
      EXPECT_FALSE(reads.two_passes);
      std::string plan = plan_of(*lib, reads.plain.sql);
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
      EXPECT_NE(plan.find("COVERING INDEX clips_list_by_date"), std::string::npos) << plan;
    }
  for (const char* sort : kSorts) {
    auto reads = library::clip_list_reads({"clips", "game-07", std::nullopt, sort});
    ASSERT_FALSE(reads.by_game.empty());
    EXPECT_NE(plan_of(*lib, reads.by_game, reads.plain.params).find("INDEX clips_game (game_id=?)"), std::string::npos);
  }
}

// A damaged row fails the whole answer with the error the records gave (the
// first damaged row in the list's order, however the rows are read); a path
// that is not UTF-8 fails it only once every row has read.
TEST(ClipListText, DamagedRowsFailTheAnswerAsTheRecordsDid) {
  struct Case {
    const char* damage;
    const char* error;
  } cases[] = {
      {"UPDATE clips SET width = -1 WHERE id = 'b'", "column width: value -1 out of range"},
      {"UPDATE clips SET created_at = 'soon' WHERE id = 'b'", "column created_at: expected integer, found text"},
      {"UPDATE clips SET title = X'00' WHERE id = 'b'", "column title: expected text, found blob"},
      {"UPDATE clips SET fps = 'x' WHERE id = 'b'", "column fps: expected real, found text"},
      {"UPDATE clips SET path = CAST(X'2F76FF2E6D7034' AS TEXT) WHERE id = 'b'", "path contains invalid UTF-8 characters"},
      {"UPDATE clips SET thumbnail_path = CAST(X'C0' AS TEXT) WHERE id = 'a'", "path contains invalid UTF-8 characters"},
      // The bad path comes first in the list, the row that does not read later.
      {"UPDATE clips SET path = CAST(X'2F76FF' AS TEXT) WHERE id = 'b';"
       "UPDATE clips SET audio_tracks = 4294967296 WHERE id = 'a'",
       "column audio_tracks: value 4294967296 out of range"},
      // Two rows that do not read: the error is the one first in the list.
      {"UPDATE clips SET width = -1 WHERE id = 'a'; UPDATE clips SET height = -2 WHERE id = 'b'", nullptr},
  };
  const ClipQuery queries[] = {
      {}, {"all", std::nullopt, std::nullopt, "oldest"}, {"all", std::nullopt, std::nullopt, "longest"},
      {"all", std::nullopt, std::nullopt, "largest"}, {"all", "g", std::nullopt, "newest"},
      {"all", std::nullopt, "mp4", "longest"},
  };
  for (const auto& c : cases)
    for (const auto& q : queries) {
      SCOPED_TRACE(std::string(c.damage) + " " + label(q));
      TempLibrary lib;
      Clip a = make_clip("a", 1), b = make_clip("b", 2);
      a.duration_ms = 2;  // by length and size, a comes first; by date, b
      a.size_bytes = 2;
      a.game_id = b.game_id = "g";
      ASSERT_TRUE(library::insert_clip(*lib, a));
      ASSERT_TRUE(library::insert_clip(*lib, b));
      lib.exec(c.damage);
      auto now = app::list_clips_text(*lib, q);
      ASSERT_FALSE(now);
      if (c.error) {
        EXPECT_EQ(now.error().to_string(), c.error);
      }
      EXPECT_EQ("error: " + now.error().to_string(), answer_through_records(*lib, q));
    }
}

namespace {

// A library large enough that its lists by date are read in parts on
// several threads.
constexpr int kLargeList = 6000;

const ClipQuery kByDate[] = {
    {"all", std::nullopt, std::nullopt, "newest"},  {"all", std::nullopt, std::nullopt, "oldest"},
    {"clips", std::nullopt, std::nullopt, "newest"}, {"favorites", std::nullopt, std::nullopt, "oldest"},
    {"all", std::nullopt, "clip-00", "newest"},      {"", std::nullopt, std::nullopt, ""},
};

}  // namespace

// Where the parts of a list meet: many items of one date (which all fall in
// one part, in the list's order), a single date for every item, dates in
// long runs, and dates that are not integers. The answer is the one the
// records give, part boundaries or not.
TEST(ClipListText, ListsReadInPartsAnswerAsThroughRecordsWhateverTheDates) {
  const char* dates[] = {
      "UPDATE clips SET created_at = 1700000000000 + rowid % 3",
      "UPDATE clips SET created_at = 5",
      "UPDATE clips SET created_at = rowid / 1000",
      "UPDATE clips SET created_at = -rowid",
      "UPDATE clips SET created_at = 1.5 * (rowid % 7)",
  };
  for (const char* d : dates) {
    SCOPED_TRACE(d);
    TempLibrary lib;
    generate(lib, kLargeList);
    add_odd_items(lib, 1600000000000);
    lib.exec(d);
    for (const auto& q : kByDate) EXPECT_TRUE(answer_now(*lib, q) == answer_through_records(*lib, q)) << label(q);
  }
}

// Readying the first list's memory: a library read in parts gets a room its
// whole list of every clip is written into without moving (and the answer
// is unchanged); a small or empty library, or one whose clips cannot be
// read, gets none; a text that already holds something is left alone.
TEST(ClipListText, TheFirstListIsWrittenIntoTheRoomMadeReadyForIt) {
  struct Case {
    const char* name;
    int items;
    const char* damage;
    bool room;
  };
  const Case cases[] = {
      {"read in parts", kLargeList, nullptr, true},
      {"small", 200, nullptr, false},
      {"empty", 0, nullptr, false},
      {"no clips table", kLargeList, "DROP TABLE clips", false},
  };
  const ClipQuery all{"all", std::nullopt, std::nullopt, "newest"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempLibrary lib;
    if (c.items > 0) generate(lib, c.items);
    const std::string expected = c.damage ? std::string() : answer_through_records(*lib, all);
    if (c.damage) lib.exec(c.damage);
    std::string room;
    library::ready_list_rooms(*lib, room);
    EXPECT_TRUE(room.empty());
    if (!c.room) {
      EXPECT_EQ(room.capacity(), std::string().capacity());
      continue;
    }
    EXPECT_GT(room.capacity(), expected.size());
    const char* made = room.data();
    ASSERT_TRUE(library::write_clip_list(*lib, all, room));
    EXPECT_EQ(room.data(), made) << "the list moved out of its room";
    EXPECT_TRUE(room == expected);
  }

  TempLibrary lib;
  generate(lib, kLargeList);
  std::string held = "kept";
  library::ready_list_rooms(*lib, held);
  EXPECT_EQ(held, "kept");
}

// A row that does not read, or a path that is not UTF-8, in any part fails
// the whole answer with the error the records give (the first damaged row
// in the list's order), never a list with a hole.
TEST(ClipListText, ADamagedRowInAnyPartFailsTheWholeAnswerAsTheRecordsDid) {
  const char* damages[] = {
      // The row of the middle date, then of the oldest and the newest.
      "UPDATE clips SET width = -1 WHERE rowid = 3001",
      "UPDATE clips SET path = CAST(X'2F76FF' AS TEXT) WHERE rowid = 3001",
      "UPDATE clips SET width = -1 WHERE created_at = (SELECT min(created_at) FROM clips);"
      "UPDATE clips SET height = -2 WHERE created_at = (SELECT max(created_at) FROM clips)",
      "UPDATE clips SET thumbnail_path = CAST(X'C0' AS TEXT) WHERE rowid = 10;"
      "UPDATE clips SET fps = 'x' WHERE rowid = 5900",
  };
  for (const char* damage : damages) {
    SCOPED_TRACE(damage);
    TempLibrary lib;
    generate(lib, kLargeList);
    lib.exec("UPDATE clips SET deleted_at = NULL, created_at = 1700000000000 + rowid * 1000");
    lib.exec(damage);
    for (const auto& q : kByDate) {
      std::string now = answer_now(*lib, q);
      if (q.view != "clips" && q.view != "favorites" && !q.search) {
        EXPECT_TRUE(now.starts_with("error: ")) << label(q);
      }
      EXPECT_EQ(now, answer_through_records(*lib, q)) << label(q);
    }
  }
}

// Another program adds pairs of items in one transaction each, one older and
// one newer than every other (so in the first and the last part): every
// answer holds both of a pair or neither, and its items in the list's order.
TEST(ClipListText, AWriteRacingAListReadInPartsIsSeenWholeOrNotAtAll) {
  TempLibrary lib;
  generate(lib, kLargeList);
  std::atomic<bool> stop = false;
  std::atomic<int> pairs = 0;
  std::thread writer([&] {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((lib.folder / "talvo.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(other, 60000);
    for (int i = 0; !stop; ++i) {
      std::string n = std::to_string(i);
      std::string sql = "BEGIN IMMEDIATE;"
                        "INSERT INTO clips (id, kind, path, created_at, trigger) VALUES "
                        "('new-" + n + "', 'clip', '/n/" + n + ".mp4', 1800000000000 + " + n + ", 'hotkey'),"
                        "('old-" + n + "', 'clip', '/o/" + n + ".mp4', 1600000000000 - " + n + ", 'hotkey');"
                        "COMMIT";
      ASSERT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
      pairs = i + 1;
    }
    sqlite3_close(other);
  });
  const ClipQuery newest{"all", std::nullopt, std::nullopt, "newest"};
  for (int round = 0; round < 40 || pairs < 20; ++round) {
    std::string text = answer_now(*lib, newest);
    ASSERT_FALSE(text.starts_with("error")) << text;
    auto value = json::parse(text);
    ASSERT_TRUE(value) << value.error().to_string();
    auto listed = json::from_value<std::vector<Clip>>(*value);
    ASSERT_TRUE(listed) << listed.error().to_string();
    int news = 0, olds = 0;
    std::set<std::string> ids;
    for (const Clip& c : *listed) {
      news += c.id.starts_with("new-");
      olds += c.id.starts_with("old-");
      ids.insert(c.id);
    }
    ASSERT_EQ(news, olds) << "round " << round;
    for (int i = 0; i < news; ++i)
      ASSERT_TRUE(ids.count("new-" + std::to_string(i)) && ids.count("old-" + std::to_string(i))) << i;
    ASSERT_EQ(ids.size(), listed->size());
    ASSERT_TRUE(std::is_sorted(listed->begin(), listed->end(),
                               [](const Clip& a, const Clip& b) { return a.created_at > b.created_at; }));
    if (round > 2000) break;
  }
  stop = true;
  writer.join();
}
