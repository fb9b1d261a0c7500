#pragma once
// The built-in catalogue of PC games, used only to recognise a game from the
// name of a folder of videos (imports and the housekeeping that names earlier
// imports). Names are compared by a key that ignores case, spaces and
// punctuation; ids are never compared.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/json/record.hpp"

namespace talvo::settings {

struct Game {
  std::string id;
  std::string name;
  friend bool operator==(const Game&, const Game&) = default;
};

// Any thread. The catalogue in document order; the first call in the process
// parses the embedded document (other callers wait for it), later calls read
// the same list without a lock. A document that does not read gives the
// empty list, silently and for good.
const std::vector<Game>& games_catalogue();

// Reads a catalogue document: a JSON array of Game records (objects whose
// other keys are skipped, or [id, name] arrays). Anything that does not read
// gives the empty list.
std::vector<Game> load_games_catalogue(std::string_view document);

// The comparison key of a name: only letters (Alphabetic) and numbers (Nd, Nl,
// No) are kept, each lower-cased alone by the full mapping. "R.E.P.O." gives
// "repo", "Counter-Strike: Source" gives "counterstrikesource".
std::string game_name_key(std::string_view text);

// Any thread. The first catalogue game whose name has the folder name's key;
// none when the key is empty or nothing matches. Never fails.
std::optional<Game> find_catalogue_game(std::string_view folder_name);

}  // namespace talvo::settings

namespace talvo::json {
template <>
struct RecordSpec<settings::Game> {
  using G = settings::Game;
  static constexpr std::string_view name = "Game";
  static constexpr auto fields = std::make_tuple(field("id", &G::id), field("name", &G::name));
};
}  // namespace talvo::json
