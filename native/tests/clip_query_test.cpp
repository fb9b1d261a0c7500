/*
 * Checks how the clip list is asked for, first as text and then against real rows. The first tests
 * build SQL from a ClipQuery, or decode a ClipQuery from JSON, and compare the result without
 * opening a database. The fixture tests then fill a fresh temporary library with twelve clips and
 * compare the ids, counts and game summaries that come back. Nearly every expected list depends on
 * the dates, sizes and names given in SetUp, so changing one clip there can move several
 * expectations at once.
 */
#include <gtest/gtest.h>

#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "library/library_counts.hpp"
#include "library_support.hpp"

using namespace talvo;
using library::Clip;
using library::ClipQuery;
using libtest::make_clip;
using libtest::TempLibrary;

namespace {

// The clause opens a parenthesis that it leaves open for search_clause to close. Its third test
// looks at the file name only: replace removes the separators from the path, rtrim strips those
// characters from the end, and what stays is the folder part. For 'C:\v\ace.mp4' that part is
// 'C:\v\', 5 characters long, so substr starts at 6 and gives 'ace.mp4'. A path with no separator
// is stripped whole and is searched from its first character.
constexpr const char* kSearchWin =
    " AND (title LIKE ?N ESCAPE '\\' OR game_name LIKE ?N ESCAPE '\\' OR "
    "substr(path, length(rtrim(path, replace(path, '\\', ''))) + 1) LIKE ?N ESCAPE '\\'";

// Gives the three LIKE tests the same parameter number, so one bound pattern serves them all. The
// desktop test goes in before the closing parenthesis. Outside it, its OR would escape the
// deleted_at and game conditions that come before the clause.
std::string search_clause(std::string n, bool desktop = false) {
  std::string s = kSearchWin;
  for (auto at = s.find("?N"); at != std::string::npos; at = s.find("?N", at)) s.replace(at, 2, "?" + n);
  if (desktop) s += " OR game_id = 'desktop'";
  return s + ")";
}

// Keeps a null pointer apart from an empty string: null means no filter, while "" is a filter with
// an empty value, which the cases below expect to be bound as ?1.
std::optional<std::string> opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

}  // namespace

// Outside the trash every order ends with the id, so that items equal in
// every other key keep the order they have always had whatever index serves
// the list: after the newest first, before the oldest first; but a game's
// list by date takes its order from the game's index, as it always has.
TEST(ClipQueryText, FixedFragmentsAndNumberedParameters) {
  // The views and sorts are matched with their exact case: "Trash" lists what is outside the trash
  // and "Oldest" sorts newest first. A search is trimmed, the wide space U+3000 included, and adds
  // no clause when nothing is left. Otherwise it is escaped and put between percent signs, so
  // 50%_a\b is bound as %50\%\_a\\b%.
  struct Case {
    const char* view;
    const char* game;
    const char* search;
    const char* sort;
    std::string sql;
    std::vector<std::string> params;
  } cases[] = {
      {"", nullptr, nullptr, "", "SELECT * FROM clips WHERE deleted_at IS NULL ORDER BY created_at DESC, id ASC", {}},
      {"all", nullptr, nullptr, "newest", "SELECT * FROM clips WHERE deleted_at IS NULL ORDER BY created_at DESC, id ASC", {}},
      {"Trash", nullptr, nullptr, "Oldest",
       "SELECT * FROM clips WHERE deleted_at IS NULL ORDER BY created_at DESC, id ASC", {}},
      {"trash", nullptr, nullptr, "oldest",
       "SELECT * FROM clips WHERE deleted_at IS NOT NULL ORDER BY created_at ASC", {}},
      {"all", nullptr, nullptr, "oldest", "SELECT * FROM clips WHERE deleted_at IS NULL ORDER BY created_at ASC, id DESC",
       {}},
      {"auto", nullptr, nullptr, "longest",
       "SELECT * FROM clips WHERE deleted_at IS NULL AND trigger = 'auto' ORDER BY duration_ms DESC, created_at DESC, id ASC",
       {}},
      {"sessions", nullptr, nullptr, "largest",
       "SELECT * FROM clips WHERE deleted_at IS NULL AND trigger = 'session' ORDER BY size_bytes DESC, created_at DESC, id ASC",
       {}},
      {"clips", nullptr, nullptr, "",
       "SELECT * FROM clips WHERE deleted_at IS NULL AND kind = 'clip' AND trigger != 'session' "
       "ORDER BY created_at DESC, id ASC",
       {}},
      {"favorites", nullptr, nullptr, "",
       "SELECT * FROM clips WHERE deleted_at IS NULL AND favorite = 1 ORDER BY created_at DESC, id ASC", {}},
      {"screenshots", nullptr, nullptr, "",
       "SELECT * FROM clips WHERE deleted_at IS NULL AND kind = 'screenshot' ORDER BY created_at DESC, id ASC", {}},
      {"", "", nullptr, "",
       "SELECT * FROM clips WHERE deleted_at IS NULL AND game_id = ?1 ORDER BY created_at DESC", {""}},
      {"", "", nullptr, "largest",
       "SELECT * FROM clips WHERE deleted_at IS NULL AND game_id = ?1 ORDER BY size_bytes DESC, created_at DESC, id ASC",
       {""}},
      {"", nullptr, " \t\u3000 ", "", "SELECT * FROM clips WHERE deleted_at IS NULL ORDER BY created_at DESC, id ASC", {}},
      {"", nullptr, " ace ", "",
       "SELECT * FROM clips WHERE deleted_at IS NULL" + search_clause("1") + " ORDER BY created_at DESC, id ASC", {"%ace%"}},
      {"", "valorant", "50%_a\\b", "",
       "SELECT * FROM clips WHERE deleted_at IS NULL AND game_id = ?1" + search_clause("2") +
           " ORDER BY created_at DESC",
       {"valorant", "%50\\%\\_a\\\\b%"}},
      {"", nullptr, "Mi ESCRITORIO", "",
       "SELECT * FROM clips WHERE deleted_at IS NULL" + search_clause("1", true) + " ORDER BY created_at DESC, id ASC",
       {"%Mi ESCRITORIO%"}},
      {"", nullptr, "xDeskTopx", "",
       "SELECT * FROM clips WHERE deleted_at IS NULL" + search_clause("1", true) + " ORDER BY created_at DESC, id ASC",
       {"%xDeskTopx%"}},
      {"", nullptr, "x'); DROP TABLE clips; --", "",
       "SELECT * FROM clips WHERE deleted_at IS NULL" + search_clause("1") + " ORDER BY created_at DESC, id ASC",
       {"%x'); DROP TABLE clips; --%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ClipQuery q{c.view, opt(c.game), opt(c.search), c.sort};
    auto built = library::build_clip_query(q, paths::Rules::Windows);
    EXPECT_EQ(built.sql, c.sql);
    // The position in this list is the parameter's number: a game takes ?1 and moves the search to
    // ?2, while a search alone is ?1. Text that looks like SQL must turn up here and not in the
    // statement.
    EXPECT_EQ(built.params, c.params);
  }
}

// Only the separator inside replace changes with the path rules. The escape character of LIKE
// stays a backslash on both.
TEST(ClipQueryText, FileNameTakesTheHostSeparator) {
  auto built = library::build_clip_query(ClipQuery{"", std::nullopt, "a", ""}, paths::Rules::Posix);
  EXPECT_NE(built.sql.find("substr(path, length(rtrim(path, replace(path, '/', ''))) + 1) LIKE ?1 ESCAPE '\\'"),
            std::string::npos);
}

// A key that is absent takes its default and an unknown key such as "extra" is passed over, but
// null is accepted only where the field is optional.
TEST(ClipQueryDecode, MissingKeysDefaultNullOnlyForOptionals) {
  auto empty = json::from_text<ClipQuery>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->view, "");
  EXPECT_FALSE(empty->game_id);
  auto nulls = json::from_text<ClipQuery>(R"({"gameId":null,"search":null,"view":"all","extra":[1]})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->view, "all");
  // Column 12 is the last letter of null, where the reader stands once it has taken the wrong
  // value.
  auto bad = json::from_text<ClipQuery>(R"({"view":null})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "invalid type: null, expected a string at line 1 column 12");
  // The repeated key is refused as soon as its name is read: column 18 is the closing quote of the
  // second "sort", before its value.
  auto twice = json::from_text<ClipQuery>(R"({"sort":"a","sort":"b"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().to_string(), "duplicate field `sort` at line 1 column 18");
  // A value already parsed has no text behind it, so the message carries no line or column.
  auto not_object = json::from_value<ClipQuery>(json::Value(3));
  EXPECT_EQ(not_object.error().to_string(), "invalid type: integer `3`, expected struct ClipQuery");
}

namespace {

// A small library that exercises every view, filter, search and sort.
class FixtureLibrary : public ::testing::Test {
 protected:
  // The numbers of the ids don't follow the dates: c8 to c11 fall between c1 and c2, and c12 is
  // the oldest. A list that came back in order of insertion or of id would therefore fail the
  // tests.
  void SetUp() override {
    // The percent sign in this title is paired with c10, "1000 kills", which a search for 100%
    // would also find if the sign acted as a wildcard.
    add("c1", 100, [](Clip& c) {
      game(c, "valorant", "Valorant");
      c.duration_ms = 30000, c.size_bytes = 500, c.title = "Ace 100%";
      c.thumbnail_path = "/thumbs/c1.jpg";
      c.path = "/v/Valorant/c1 ace.mp4";
    });
    // Has the same size as c5, to test ties, and no thumbnail, although the older c1 of the same
    // game has one.
    add("c2", 200, [](Clip& c) {
      game(c, "valorant", "Valorant");
      c.trigger = "auto", c.duration_ms = 10000, c.size_bytes = 900;
      c.path = "/v/Valorant/auto_clip.mp4";
    });
    add("c3", 300, [](Clip& c) {
      game(c, "cs2", "Counter-Strike 2");
      c.trigger = "session", c.duration_ms = 600000, c.size_bytes = 9000;
      c.thumbnail_path = "/thumbs/c3.jpg";
      c.path = "/v/cs2/session.mp4";
    });
    // The thumbnail is copied from the path, so it has to be set after it.
    add("c4", 400, [](Clip& c) {
      game(c, "desktop", "Escritorio");
      c.kind = "screenshot", c.size_bytes = 50;
      c.path = "/v/desktop/shot.png";
      c.thumbnail_path = c.path;
    });
    add("c5", 500, [](Clip& c) {
      game(c, "cs2", "Counter-Strike 2");
      c.trigger = "manual", c.favorite = true, c.duration_ms = 20000, c.size_bytes = 900;
      c.title = "back\\slash";
      c.thumbnail_path = "/thumbs/c5.jpg";
      c.path = "/v/cs2/fav.mp4";
    });
    // The only import: it belongs to the "all" and "clips" views, but its 100000 bytes must stay
    // out of the library's total size.
    add("c6", 600, [](Clip& c) {
      game(c, "import:old", "Old");
      c.trigger = "import", c.size_bytes = 100000;
      c.path = "/imports/old/video.mp4";
    });
    // The only clip in the trash. It is newer than all the others, so it would come first in any
    // newest-first list that let it through.
    add("c7", 700, [](Clip& c) {
      game(c, "valorant", "Valorant");
      c.deleted_at = 800, c.size_bytes = 70;
      c.thumbnail_path = "/thumbs/c7.jpg";
      c.path = "/v/Valorant/trashed.mp4";
    });
    // c8 and c9 differ only where an underscore used as a wildcard would match both. These clips,
    // like c10 and c11, have no game.
    add("c8", 150, [](Clip& c) { c.title = "plain_name"; });
    add("c9", 160, [](Clip& c) { c.title = "plainXname"; });
    add("c10", 170, [](Clip& c) { c.title = "1000 kills"; });
    add("c11", 180, [](Clip& c) { c.title = "backslash"; });
    // Has a game id without a name, for which the summaries must show the id instead.
    add("c12", 50, [](Clip& c) {
      c.game_id = "noname", c.size_bytes = 10;
    });
  }

  // Static because the lambdas in SetUp capture nothing and so have no object to call it on.
  static void game(Clip& c, const char* id, const char* name) {
    c.game_id = id;
    c.game_name = name;
  }

  template <class F>
  void add(const char* id, int64_t at, F&& edit) {
    Clip c = make_clip(id, at);
    edit(c);
    auto r = library::insert_clip(*lib, c);
    // A failure here leaves only this function. SetUp goes on with the next clip, and GoogleTest
    // then skips the test's body.
    ASSERT_TRUE(r) << r.error().to_string();
  }

  // Runs the query and keeps only the ids, in the order they came. A failed query is reported and
  // gives an empty list; ASSERT can't be used in a function that returns a value.
  std::vector<std::string> ids(ClipQuery q) {
    auto clips = library::query_clips(*lib, q);
    EXPECT_TRUE(clips) << clips.error().to_string();
    std::vector<std::string> out;
    if (clips)
      for (const auto& c : *clips) out.push_back(c.id);
    return out;
  }

  TempLibrary lib;
};

using Ids = std::vector<std::string>;

}  // namespace

// An unknown view such as "TRASH" gives the same list as "all". "clips" drops the session c3 and
// the screenshot c4 but keeps the automatic, manual and imported ones, which makes 9 of 11.
TEST_F(FixtureLibrary, EachViewSelectsItsItemsNewestFirst) {
  struct Case {
    const char* view;
    Ids ids;
  } cases[] = {
      {"all", {"c6", "c5", "c4", "c3", "c2", "c11", "c10", "c9", "c8", "c1", "c12"}},
      {"", {"c6", "c5", "c4", "c3", "c2", "c11", "c10", "c9", "c8", "c1", "c12"}},
      {"TRASH", {"c6", "c5", "c4", "c3", "c2", "c11", "c10", "c9", "c8", "c1", "c12"}},
      {"clips", {"c6", "c5", "c2", "c11", "c10", "c9", "c8", "c1", "c12"}},
      {"auto", {"c2"}},
      {"sessions", {"c3"}},
      {"screenshots", {"c4"}},
      {"favorites", {"c5"}},
      {"trash", {"c7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    EXPECT_EQ(ids({c.view, std::nullopt, std::nullopt, "newest"}), c.ids);
  }
}

// Equal sizes fall back to the date even at zero: c11, c10, c9 and c8 all have size 0 and end the
// "largest" list from newest to oldest.
TEST_F(FixtureLibrary, SortsBreakTiesByNewestAndGameFilterBindsFirst) {
  EXPECT_EQ(ids({"clips", std::nullopt, std::nullopt, "oldest"}),
            (Ids{"c12", "c1", "c8", "c9", "c10", "c11", "c2", "c5", "c6"}));
  EXPECT_EQ(ids({"all", "cs2", std::nullopt, "longest"}), (Ids{"c3", "c5"}));
  // c2 and c5 have the same size: the newer one comes first.
  EXPECT_EQ(ids({"all", std::nullopt, std::nullopt, "largest"}),
            (Ids{"c6", "c3", "c5", "c2", "c1", "c4", "c12", "c11", "c10", "c9", "c8"}));
  // Both filters must hold. With the two parameters swapped, the game would be compared with the
  // search pattern and nothing would be found.
  EXPECT_EQ(ids({"all", "valorant", "ace", ""}), (Ids{"c1"}));
  EXPECT_EQ(ids({"trash", "valorant", std::nullopt, ""}), (Ids{"c7"}));
  // An empty game id is a real filter. It doesn't match the clips without a game either, since
  // their game_id is NULL and a comparison with NULL is never true.
  EXPECT_EQ(ids({"all", "", std::nullopt, ""}), Ids{});
}

// No title or game name contains "mi escritorio" or "xxdesktopxx", so c4 can only be found there
// through the added test on game_id.
TEST_F(FixtureLibrary, SearchTreatsWildCardsAndBackslashLiterally) {
  struct Case {
    const char* search;
    Ids ids;
  } cases[] = {
      {"100%", {"c1"}},                     // not "1000 kills"
      {"plain_n", {"c8"}},                  // not "plainXname"
      {"_", {"c2", "c8"}},                  // auto_clip.mp4 and plain_name
      {"back\\slash", {"c5"}},              // not "backslash"
      {"\\", {"c5"}},
      {"   ", {"c6", "c5", "c4", "c3", "c2", "c11", "c10", "c9", "c8", "c1", "c12"}},
      {"VALORANT", {"c2", "c1"}},           // game name, ASCII case folded
      {"video", {"c6"}},                    // a word of the file name
      {"imports", {}},                      // a word only of the folders
      {"counter-strike", {"c5", "c3"}},
      {"mi escritorio", {"c4"}},            // the desktop words find desktop captures
      {"xxDESKTOPxx", {"c4"}},
      {"x'); DROP TABLE clips; --", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    EXPECT_EQ(ids({"all", std::nullopt, c.search, "newest"}), c.ids);
  }
  // The table still holds all its rows after the search that contains DROP TABLE.
  EXPECT_EQ(ids({"all", std::nullopt, std::nullopt, ""}).size(), 11u);
}

TEST_F(FixtureLibrary, CountsFollowTheViewsAndSizeLeavesOutImportsAndTrash) {
  auto counts = library::query_library_counts(*lib);
  ASSERT_TRUE(counts) << counts.error().to_string();
  // The total leaves out the 100000 bytes of the import c6 and the 70 of the trashed c7, which
  // gives 11360. c6 still counts as an item in the first two figures.
  library::LibraryCounts want{11, 9, 1, 1, 1, 1, 1, 500 + 900 + 9000 + 50 + 900 + 10};
  EXPECT_EQ(*counts, want);
  // The JSON keys of the counts are the names of the views, so each figure can be compared with
  // the length of the list it stands for.
  for (const char* view : {"all", "clips", "auto", "sessions", "screenshots", "favorites", "trash"}) {
    SCOPED_TRACE(view);
    auto n = ids({view, std::nullopt, std::nullopt, ""}).size();
    auto value = json::to_value_unchecked(*counts);
    EXPECT_EQ(value.find(view)->as_uint(), n);
  }
  EXPECT_EQ(json::to_text_unchecked(*counts),
            R"({"all":11,"clips":9,"auto":1,"sessions":1,"screenshots":1,"favorites":1,"trash":1,"sizeBytes":11360})");
}

// Clips without a game form no group, so c8 to c11 are absent. Unlike the library's total, a
// game's size does include imports: "import:old" shows its 100000 bytes.
TEST_F(FixtureLibrary, GameSummariesNewestGameFirstWithTheNewestThumbnail) {
  auto games = library::query_game_summaries(*lib);
  ASSERT_TRUE(games) << games.error().to_string();
  using G = library::GameSummary;
  std::vector<G> want = {
      {"import:old", "Old", 1, 600, std::nullopt, 100000},
      {"cs2", "Counter-Strike 2", 2, 500, "/thumbs/c5.jpg", 9900},
      {"desktop", "Escritorio", 1, 400, "/v/desktop/shot.png", 50},
      // The newest valorant item (c2) has no thumbnail; the trashed c7 takes no part.
      {"valorant", "Valorant", 2, 200, std::nullopt, 1400},
      {"noname", "noname", 1, 50, std::nullopt, 10},
  };
  EXPECT_EQ(*games, want);
  EXPECT_EQ(json::to_text_unchecked(want[1]),
            R"({"gameId":"cs2","gameName":"Counter-Strike 2","count":2,"lastAt":500,)"
            R"("thumbnailPath":"/thumbs/c5.jpg","sizeBytes":9900})");
}

// An empty library is a success with nothing in it, not an error.
TEST(LibraryCounts, EmptyLibraryGivesZerosAndEmptyLists) {
  TempLibrary lib;
  auto counts = library::query_library_counts(*lib);
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, library::LibraryCounts{});
  EXPECT_TRUE(library::query_game_summaries(*lib)->empty());
  EXPECT_TRUE(library::query_clips(*lib, ClipQuery{})->empty());
}

// The list runs newest first, so "b" is read well before "a" fails, yet the caller gets the error
// and no partial list.
TEST(ClipQueryRun, RowThatDoesNotReadFailsTheWholeList) {
  TempLibrary lib;
  ASSERT_TRUE(library::insert_clip(*lib, make_clip("a", 1)));
  ASSERT_TRUE(library::insert_clip(*lib, make_clip("b", 2)));
  lib.exec("UPDATE clips SET width = -1 WHERE id = 'a'");
  auto r = library::query_clips(*lib, ClipQuery{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "column width: value -1 out of range");
}
