/*
 * Loads the embedded game list once and searches it by name key. find_catalogue_game reduces the
 * folder name to a key and compares it with the key of each catalogue name in turn, recomputing
 * those on every call.
 */
#include "settings/games_catalogue.hpp"

#include "util/unicode.hpp"

namespace talvo::settings {

// The embedded document (games_catalogue_data.cpp).
extern const std::string_view kGamesCatalogueDocument;

std::vector<Game> load_games_catalogue(std::string_view document) {
  auto games = json::from_text<std::vector<Game>>(document);
  if (!games) return {};
  return std::move(games).value();
}

const std::vector<Game>& games_catalogue() {
  // A function-local static gives the one-time, thread-safe load.
  static const std::vector<Game> catalogue = load_games_catalogue(kGamesCatalogueDocument);
  return catalogue;
}

std::string game_name_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  unicode::for_each_char(text, [&](char32_t c) {
    if (unicode::is_alphanumeric(c)) unicode::append_lower(key, c);
  });
  return key;
}

std::optional<Game> find_catalogue_game(std::string_view folder_name) {
  const auto& catalogue = games_catalogue();
  std::string key = game_name_key(folder_name);
  // A folder named only with punctuation, such as "---", has an empty key, which would equal that
  // of any game name without letters or numbers.
  if (key.empty()) return std::nullopt;
  for (const Game& game : catalogue) {
    if (game_name_key(game.name) == key) return game;
  }
  return std::nullopt;
}

}  // namespace talvo::settings
