#pragma once
// A game the user added by hand. Every field is required when read; the list
// is neither checked nor de-duplicated (two entries may share an id).

#include <string>
#include <tuple>
#include <vector>

#include "protocol/json/record.hpp"

namespace talvo::settings {

struct CustomGame {
  std::string id;
  std::string name;
  std::string exe;
  friend bool operator==(const CustomGame&, const CustomGame&) = default;
};

// Same length and, position by position, the same id, name and exe.
bool custom_games_equal(const std::vector<CustomGame>& a, const std::vector<CustomGame>& b);

}  // namespace talvo::settings

namespace talvo::json {
template <>
struct RecordSpec<settings::CustomGame> {
  using G = settings::CustomGame;
  static constexpr std::string_view name = "CustomGame";
  static constexpr auto fields =
      std::make_tuple(field("id", &G::id), field("name", &G::name), field("exe", &G::exe));
};
}  // namespace talvo::json
