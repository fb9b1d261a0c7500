#pragma once
// The figures of the library view: items per view with the library's size,
// and one summary per game.
//
// Thread rules: any thread; each operation holds the database lock for its run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "db/database.hpp"
#include "protocol/json/record.hpp"
#include "util/error.hpp"

namespace talvo::library {

struct LibraryCounts {
  uint32_t all = 0;  // every item outside the trash
  uint32_t clips = 0;
  uint32_t auto_ = 0;
  uint32_t sessions = 0;
  uint32_t screenshots = 0;
  uint32_t favorites = 0;
  uint32_t trash = 0;
  // Items outside the trash that were recorded or made here; imported files
  // live in other programs' folders and do not count.
  uint64_t size_bytes = 0;
  friend bool operator==(const LibraryCounts&, const LibraryCounts&) = default;
};

struct GameSummary {
  std::string game_id;
  std::string game_name;  // the game id when no name is stored
  uint32_t count = 0;
  int64_t last_at = 0;
  std::optional<std::filesystem::path> thumbnail_path;  // of the newest item
  uint64_t size_bytes = 0;
  friend bool operator==(const GameSummary&, const GameSummary&) = default;
};

Result<LibraryCounts> query_library_counts(db::Database& db);

// One summary per game among the items outside the trash, newest game first.
Result<std::vector<GameSummary>> query_game_summaries(db::Database& db);

}  // namespace talvo::library

namespace talvo::json {

template <>
struct RecordSpec<library::LibraryCounts> {
  using C = library::LibraryCounts;
  static constexpr std::string_view name = "LibraryCounts";
  static constexpr auto fields = std::make_tuple(
      field("all", &C::all), field("clips", &C::clips), field("auto", &C::auto_), field("sessions", &C::sessions),
      field("screenshots", &C::screenshots), field("favorites", &C::favorites), field("trash", &C::trash),
      field("sizeBytes", &C::size_bytes));
};

template <>
struct RecordSpec<library::GameSummary> {
  using G = library::GameSummary;
  static constexpr std::string_view name = "GameSummary";
  static constexpr auto fields =
      std::make_tuple(field("gameId", &G::game_id), field("gameName", &G::game_name), field("count", &G::count),
                      field("lastAt", &G::last_at), field("thumbnailPath", &G::thumbnail_path),
                      field("sizeBytes", &G::size_bytes));
};

}  // namespace talvo::json
