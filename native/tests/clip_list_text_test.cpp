// The list_clips answer is written straight from the rows, walked through the
// list's indexes. It must be the very text the clips read one by one and
// written out gave before, without those indexes, for every view, sort and
// filter the page can ask for.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "../../bench/generated_library.hpp"
#include "app/library_commands.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "library/library_counts.hpp"
#include "library_support.hpp"
#include "protocol/json/record.hpp"

using namespace talvo;
using library::Clip;
using library::ClipQuery;
using libtest::make_clip;
using libtest::TempLibrary;

namespace {

constexpr const char* kViews[] = {"all", "clips", "auto", "sessions", "screenshots", "favorites", "trash"};
constexpr const char* kSorts[] = {"newest", "oldest", "longest", "largest"};
constexpr const char* kListIndexes[] = {"clips_list_newest",  "clips_list_longest",  "clips_list_largest",
                                        "clips_trash_newest", "clips_trash_longest", "clips_trash_largest"};

struct Filter {
  std::optional<std::string> game;
  std::optional<std::string> search;
};

// No filter, a game, searches that hit titles, file names, the desktop and the
// LIKE wild cards taken literally, a blank search, and a game with a search.
const Filter kFilters[] = {
    {}, {"game-07", {}}, {"", {}}, {"desktop", {}}, {{}, "jugada 12"}, {{}, "Escritorio"}, {{}, "%"},
    {{}, "_"}, {{}, "\\"}, {{}, "ñandú"}, {{}, "clip-00012"}, {{}, "   "}, {"game-07", "jugada"},
};

// Items the generated rows do not have: texts to escape, characters beyond
// ASCII, markers, figures at their limits, the desktop, the trash.
void add_odd_items(TempLibrary& lib) {
  Clip odd = libtest::odd_clip("odd", 1600000000001);
  odd.path = "/v/ñandú \"citas\" \\ tab\t/\xF0\x9F\x8E\xAE clip-00012.mp4";
  odd.title = "T\u00edtulo 100% _x_ \\ \x7f";
  Clip desk = make_clip("desk", 1600000000002);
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
  // A markers text that does not read: listed with no markers either way.
  lib.exec("UPDATE clips SET markers = '[{\"kind\":' WHERE id = 'desk'");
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

// The answer as it was written before: every clip read into its record, then
// the records written out.
std::string answer_through_records(db::Database& db, const ClipQuery& q) {
  auto clips = library::query_clips(db, q);
  if (!clips) return "error: " + clips.error().message();
  auto text = json::to_text(*clips);
  return text ? *text : "error: " + text.error().message();
}

// The ids the query selects, in order, on a plain connection to the file:
// SQLite's own functions only (the search's file name takes rtrim).
std::vector<std::string> ids_on_plain_connection(const std::filesystem::path& file, const ClipQuery& q) {
  auto built = library::build_clip_query(q);
  sqlite3* plain = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(plain, built.sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
  for (std::size_t i = 0; i < built.params.size(); ++i)
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), built.params[i].c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::string> ids;
  while (sqlite3_step(stmt) == SQLITE_ROW) ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(plain);
  return ids;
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

std::string plan_of(db::Database& db, const library::BuiltClipQuery& q) {
  auto lock = db.lock();
  auto stmt = lock.prepare("EXPLAIN QUERY PLAN " + q.sql);
  EXPECT_TRUE(stmt.ok());
  if (!stmt) return {};
  for (std::size_t i = 0; i < q.params.size(); ++i) EXPECT_TRUE(stmt->bind(static_cast<int>(i + 1), q.params[i]));
  std::string plan;
  while (*stmt->step()) plan += std::string(*stmt->row().text_view(3)) + "; ";
  return plan;
}

}  // namespace

TEST(ClipListText, EveryViewSortAndFilterAnswersAsBeforeOnAGeneratedLibrary) {
  TempLibrary lib;
  generate(lib, 10000);
  add_odd_items(lib);
  auto queries = every_query();

  std::vector<std::string> now;
  for (const auto& q : queries) now.push_back(answer_now(*lib, q));
  auto counts_now = json::to_text_unchecked(*library::query_library_counts(*lib));
  auto games_now = *json::to_text(*library::query_game_summaries(*lib));

  // The file as it was before the list had its indexes.
  for (const char* index : kListIndexes) lib.exec(std::string("DROP INDEX ") + index);
  std::size_t listed = 0;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(label(queries[i]));
    std::string before = answer_through_records(*lib, queries[i]);
    ASSERT_FALSE(before.starts_with("error")) << before;
    EXPECT_TRUE(now[i] == before) << "answers differ (" << now[i].size() << " and " << before.size() << " bytes)";
    if (queries[i].search) {
      EXPECT_EQ(ids_of(*lib, queries[i]), ids_on_plain_connection(lib.folder / "talvo.db", queries[i]));
    }
    listed += before.size();
  }
  EXPECT_EQ(json::to_text_unchecked(*library::query_library_counts(*lib)), counts_now);
  EXPECT_EQ(*json::to_text(*library::query_game_summaries(*lib)), games_now);
  // The queries did list clips: tens of megabytes of answers in all.
  EXPECT_GT(listed, std::size_t{50} << 20);
}

TEST(ClipListText, EveryViewAndSortWalksAnIndexInItsOrder) {
  TempLibrary lib;
  generate(lib, 2000);
  for (const char* view : kViews)
    for (const char* sort : kSorts) {
      SCOPED_TRACE(std::string(view) + "/" + sort);
      std::string plan = plan_of(*lib, library::build_clip_query({view, std::nullopt, std::nullopt, sort}));
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
      EXPECT_NE(plan.find(std::string(view) == "trash" ? "INDEX clips_trash_" : "COVERING INDEX clips_list_"),
                std::string::npos)
          << plan;
    }
}

// A damaged row fails the whole answer with the error the records gave; a
// path that is not UTF-8 fails it only once every row has read.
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    TempLibrary lib;
    ASSERT_TRUE(library::insert_clip(*lib, make_clip("a", 1)));
    ASSERT_TRUE(library::insert_clip(*lib, make_clip("b", 2)));
    lib.exec(c.damage);
    auto now = app::list_clips_text(*lib, ClipQuery{});
    ASSERT_FALSE(now);
    EXPECT_EQ(now.error().to_string(), c.error);
    EXPECT_EQ("error: " + now.error().to_string(), answer_through_records(*lib, ClipQuery{}));
  }
}
