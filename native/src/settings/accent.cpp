/*
 * Looks names up in the accent table by a linear scan.
 */
#include "settings/accent.hpp"

namespace talvo::settings {

bool is_accent_name(std::string_view name) {
  for (const auto& [n, colour] : kAccentColors)
    if (n == name) return true;
  return false;
}

std::string_view accent_color(std::string_view name) {
  for (const auto& [n, colour] : kAccentColors)
    if (n == name) return colour;
  // Amber must stay the table's first entry for this fallback.
  return kAccentColors[0].second;
}

}  // namespace talvo::settings
