// The page works a view or a sort out of a list it already holds instead of
// asking for another answer as long as the library (web/src/store/deriveList.ts).
// That is only sound while every list outside the trash follows these rules,
// checked here against the lists as the library gives them:
// - a view keeps its clips by kind, trigger or favourite mark, a game's list
//   its game's clips, each in the order of the list they are taken from;
// - newest first is by date then id; oldest first by date then id, both
//   reversed; longest and largest by length or size, then date (newest
//   first), then id; ids compare as their bytes;
// - a game's list by date follows the game's index, so its order is the
//   newest or oldest first when no two dates are equal, and in any view it is
//   the game's own list by date with the view's clips kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../bench/generated_library.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "library_support.hpp"

using namespace talvo;
using library::Clip;
using library::ClipQuery;
using libtest::make_clip;
using libtest::TempLibrary;

namespace {

constexpr const char* kViews[] = {"all", "clips", "auto", "sessions", "screenshots", "favorites"};
constexpr const char* kSorts[] = {"newest", "oldest", "longest", "largest"};

bool keeps(std::string_view view, const Clip& c) {
  if (view == "auto") return c.trigger == "auto";
  if (view == "sessions") return c.trigger == "session";
  if (view == "clips") return c.kind == "clip" && c.trigger != "session";
  if (view == "favorites") return c.favorite;
  if (view == "screenshots") return c.kind == "screenshot";
  return true;
}

using Order = std::function<bool(const Clip&, const Clip&)>;

Order order_of(std::string_view sort) {
  if (sort == "oldest")
    return [](const Clip& a, const Clip& b) { return a.created_at != b.created_at ? a.created_at < b.created_at : a.id > b.id; };
  if (sort == "longest")
    return [](const Clip& a, const Clip& b) {
      if (a.duration_ms != b.duration_ms) return a.duration_ms > b.duration_ms;
      return a.created_at != b.created_at ? a.created_at > b.created_at : a.id < b.id;
    };
  if (sort == "largest")
    return [](const Clip& a, const Clip& b) {
      if (a.size_bytes != b.size_bytes) return a.size_bytes > b.size_bytes;
      return a.created_at != b.created_at ? a.created_at > b.created_at : a.id < b.id;
    };
  return [](const Clip& a, const Clip& b) { return a.created_at != b.created_at ? a.created_at > b.created_at : a.id < b.id; };
}

std::vector<Clip> list(TempLibrary& lib, const ClipQuery& q) {
  auto clips = library::query_clips(*lib, q);
  EXPECT_TRUE(clips) << clips.error().to_string();
  return clips ? std::move(*clips) : std::vector<Clip>{};
}

std::vector<std::string> ids(const std::vector<Clip>& clips) {
  std::vector<std::string> out;
  for (const auto& c : clips) out.push_back(c.id);
  return out;
}

bool dates_differ(const std::vector<Clip>& clips) {
  std::set<int64_t> seen;
  for (const auto& c : clips)
    if (!seen.insert(c.created_at).second) return false;
  return true;
}

// A realistic library with items equal in every key but the id (ids whose
// bytes order them otherwise than their UTF-16 units would), equal dates in
// one game, and a few in the trash.
void fill(TempLibrary& lib) {
  ASSERT_TRUE(bench::add_realistic_rows(*lib, 3000));
  int n = 0;
  for (const char* id : {"tie-b", "tie-a", "tie-\xEF\xBC\xA1", "tie-\xF0\x9F\x98\x80", "tie-Z", "tie-c"}) {
    Clip c = make_clip(id, bench::kRealisticStart + 5000);
    c.duration_ms = 30000;
    c.size_bytes = 50000000;
    c.game_id = n % 2 ? "cs2" : "tied";
    c.game_name = "Empate";
    c.trigger = n % 3 == 0 ? "auto" : n % 3 == 1 ? "session" : "hotkey";
    c.kind = n == 4 ? "screenshot" : "clip";
    c.favorite = n % 2 == 0;
    if (n == 5) c.deleted_at = 9;
    ASSERT_TRUE(library::insert_clip(*lib, c).ok());
    ++n;
  }
}

}  // namespace

TEST(ClipListOrder, EveryViewAndSortIsTheLibrarysClipsKeptAndOrderedByTheRules) {
  TempLibrary lib;
  fill(lib);
  std::vector<Clip> all = list(lib, {"all", std::nullopt, std::nullopt, "newest"});
  ASSERT_GT(all.size(), 2500u);
  std::map<std::string, int> games;
  for (const auto& c : all)
    if (c.game_id) ++games[*c.game_id];
  std::vector<std::optional<std::string>> filters{std::nullopt, "tied", "cs2"};
  for (const auto& [game, count] : games)
    if (filters.size() < 8 && game != "tied" && game != "cs2") filters.push_back(game);

  int certain = 0;
  for (const char* view : kViews)
    for (const char* sort : kSorts)
      for (const auto& game : filters) {
        ClipQuery q{view, game, std::nullopt, sort};
        SCOPED_TRACE(std::string(view) + "/" + sort + "/" + game.value_or("-"));
        std::vector<Clip> want;
        for (const auto& c : all)
          if (keeps(view, c) && (!game || c.game_id == game)) want.push_back(c);
        std::vector<Clip> got = list(lib, q);
        std::string_view s = sort;
        bool by_game_date = game && (s == "newest" || s == "oldest");
        if (by_game_date) {
          // In any view, the game's own list by date with the view's clips kept.
          std::vector<Clip> own = list(lib, {"all", game, std::nullopt, sort});
          std::vector<std::string> kept;
          for (const auto& c : own)
            if (keeps(view, c)) kept.push_back(c.id);
          EXPECT_EQ(ids(got), kept);
          if (!dates_differ(want)) continue;
        }
        std::stable_sort(want.begin(), want.end(), order_of(sort));
        EXPECT_EQ(ids(got), ids(want));
        ++certain;
      }
  // Nearly every list was worked out; the tied game's lists by date were not.
  EXPECT_GT(certain, 100);
}
