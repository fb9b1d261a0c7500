#pragma once
// Clips the recorder saves by itself around game events it detects.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/json/record.hpp"

namespace talvo::settings {

struct AutoClipSettings {
  bool enabled = true;
  uint32_t pre_seconds = 10;
  uint32_t post_seconds = 3;
  // Game ids without automatic clips; kept while `enabled` is off. Distinct
  // from the recorder's own list of games not recorded at all.
  std::vector<std::string> disabled_games;
  friend bool operator==(const AutoClipSettings&, const AutoClipSettings&) = default;
};

// Lists compare in order: the same ids in another order differ.
bool auto_clip_settings_equal(const AutoClipSettings& a, const AutoClipSettings& b);

}  // namespace talvo::settings

namespace talvo::json {
template <>
struct RecordSpec<settings::AutoClipSettings> {
  using A = settings::AutoClipSettings;
  static constexpr std::string_view name = "AutoClipSettings";
  static constexpr auto fields =
      std::make_tuple(field("enabled", &A::enabled), field("preSeconds", &A::pre_seconds),
                      field("postSeconds", &A::post_seconds), field("disabledGames", &A::disabled_games));
  static A defaults() { return A{}; }
};
}  // namespace talvo::json
