#pragma once
// Accent colours of the interface and the in-game notice.

#include <array>
#include <string_view>
#include <utility>

namespace talvo::settings {

inline constexpr std::string_view kDefaultAccent = "amber";

// Name and colour ("#" and six lowercase hexadecimal digits).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kAccentColors{{
    {"amber", "#ffb86b"},
    {"blue", "#6cb8ff"},
    {"cyan", "#5fe0e6"},
    {"green", "#6fdc9a"},
    {"pink", "#ff8fc8"},
    {"violet", "#b49cff"},
}};

// True when the name is one of the table's, exactly (case matters).
bool is_accent_name(std::string_view name);

// The colour of an accent name; any other name gives amber's.
std::string_view accent_color(std::string_view name);

}  // namespace talvo::settings
