/*
 * Checks the built-in game list, the key that a game's name is reduced to, the lookup of a game by
 * a folder's name, and the reader of the list's JSON text. The key ties them together: a folder
 * finds a game when both names reduce to the same key, so the list must hold no two names with one
 * key. The cases run against the real list, so a change to an entry named here shows up as a
 * failure.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "settings/games_catalogue.hpp"

namespace talvo::settings {
namespace {

// The size and three positions (first, index 60, last) are pinned, so adding, dropping or moving
// an entry means changing these figures too.
TEST(GamesCatalogue, HoldsEveryEntryInOrderWithDistinctNonEmptyKeys) {
  const auto& games = games_catalogue();
  ASSERT_EQ(games.size(), 127u);
  EXPECT_EQ(games.front(), (Game{"cs2", "Counter-Strike 2"}));
  EXPECT_EQ(games[60], (Game{"repo", "R.E.P.O."}));
  EXPECT_EQ(games.back(), (Game{"aoe4", "Age of Empires IV"}));
  std::set<std::string> keys, ids;
  for (const auto& g : games) {
    std::string key = game_name_key(g.name);
    EXPECT_FALSE(key.empty()) << g.name;
    // insert() returns false in second for a key already present. Two names with one key could not
    // be told apart by a lookup.
    EXPECT_TRUE(keys.insert(key).second) << g.name;
    EXPECT_TRUE(ids.insert(g.id).second) << g.id;
  }
}

TEST(GamesCatalogue, LaterLookupsReadTheSameList) {
  // The slots start as null, each thread writes only its own, and they are read after the joins,
  // so no lock is needed.
  const std::vector<Game>* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &games_catalogue(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, &games_catalogue());
  EXPECT_EQ(find_catalogue_game("Dota 2"), find_catalogue_game("dota 2"));
}

TEST(GamesCatalogue, FolderNamesMatchByKey) {
  // A null id means no game may be found. The key comes from the name and not the id: "repo"
  // matches because "R.E.P.O." reduces to it, while "cs2" and "pubg" are ids and find nothing. The
  // whole key must match, so "Hunt Showdown" without 1896 fails.
  struct Case { const char* folder; const char* id; } cases[] = {
      {"Counter Strike 2", "cs2"},
      {"counter-strike 2", "cs2"},
      {"COUNTER STRIKE 2", "cs2"},
      {"Baldurs Gate 3", "bg3"},
      {"BALDUR'S GATE 3", "bg3"},
      {"Hunt Showdown 1896", "hunt"},
      {"PUBG Battlegrounds", "pubg"},
      {"  Rocket   League  ", "rocketleague"},
      {"Rocket_League!", "rocketleague"},
      {"repo", "repo"},
      {"OSU", "osu"},
      {"Marvel\xE2\x80\x99s Spider-Man", "spiderman"},  // a typographic apostrophe is punctuation too
      {"Hunt Showdown", nullptr},
      {"hl2", nullptr},
      {"pubg", nullptr},
      {"cs2", nullptr},
      {"", nullptr},
      {" -:!. ", nullptr},
  };
  for (auto [folder, id] : cases) {
    SCOPED_TRACE(folder);
    auto game = find_catalogue_game(folder);
    if (!id) {
      EXPECT_EQ(game, std::nullopt);
      continue;
    }
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(game->id, id);
  }
  auto cs = find_catalogue_game("counter strike 2");
  ASSERT_TRUE(cs);
  EXPECT_EQ(cs->name, "Counter-Strike 2");
}

TEST(GamesCatalogue, NameKeyKeepsLettersAndNumbersOfAnyScript) {
  // The mark that lowering İ produces is kept, yet the mark typed after "a" is dropped, so
  // characters have to be chosen before they are lowered. A byte that is not UTF-8 is dropped and
  // the text around it stays.
  struct Case { const char* text; const char* key; } cases[] = {
      {"Counter-Strike: Source", "counterstrikesource"},
      {"R.E.P.O.", "repo"},
      {"osu!", "osu"},
      {"\xC3\x89L\xC3\x89ONORE", "\xC3\xA9l\xC3\xA9onore"},  // ÉLÉONORE
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},               // İ lowers to two characters
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},              // each Σ alone: no final form
      {"\xD9\xA3 \xE2\x85\xA2 \xC2\xBD", "\xD9\xA3\xE2\x85\xB2\xC2\xBD"},  // Nd, Nl (lowered), No
      {"a\xCC\x81", "a"},                                      // a combining mark is dropped
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\xF0\x9F\x8E\xAE game", "game"},
      {"x\xFFy", "xy"},
  };
  for (auto [text, key] : cases) EXPECT_EQ(game_name_key(text), key) << text;
}

TEST(GamesCatalogue, DocumentsThatDoNotReadGiveTheEmptyList) {
  // An entry may be an object, whose other members are skipped, or an array of exactly id and
  // name.
  EXPECT_EQ(load_games_catalogue(R"( [{"id":"a","name":"A","exes":["a.exe"],"title":{"x":1}},["b","B"]] )"),
            (std::vector<Game>{{"a", "A"}, {"b", "B"}}));
  for (const char* bad : {R"([{"id":"a"}])", R"([["a"]])", R"([["a","A","x"]])", R"(["a"])", R"([] x)", "",
                          R"({"id":"a","name":"A"})"}) {
    EXPECT_TRUE(load_games_catalogue(bad).empty()) << bad;
  }
}

}  // namespace
}  // namespace talvo::settings
