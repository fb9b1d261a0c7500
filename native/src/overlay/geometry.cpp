/*
 * Turns a work area, a DPI and a corner name into the notice's rectangle in device pixels. The
 * size and margin are rounded first, so the edge arithmetic is done in whole pixels.
 */
#include "overlay/geometry.hpp"

#include <cmath>
#include <limits>

namespace talvo::overlay {

std::int32_t round_to_pixels(double value) {
  if (std::isnan(value)) return 0;
  double r = std::round(value);
  // Clamped before the cast, since converting a double outside the 32-bit range is undefined
  // behaviour.
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

Placement place_overlay(const WorkArea& area, double dpi, std::string_view corner) {
  // At 144 dpi the scale is 1.5: 360 by 88 becomes 540 by 132, with a margin of 30.
  double scale = dpi / 96.0;
  Placement p;
  p.width = round_to_pixels(kOverlayWidth * scale);
  p.height = round_to_pixels(kOverlayHeight * scale);
  int margin = round_to_pixels(kOverlayMargin * scale);
  p.x = corner.ends_with("Left") ? area.left + margin : area.right - p.width - margin;
  p.y = corner.starts_with("bottom") ? area.bottom - p.height - margin : area.top + margin;
  return p;
}

}  // namespace talvo::overlay
