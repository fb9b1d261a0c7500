#pragma once
// Where the notice window goes: a corner of the work area of the monitor that
// holds the foreground window, sized for that monitor's scale.

#include <cstdint>
#include <string_view>

namespace talvo::overlay {

// A monitor's work area (without panels), in device pixels.
struct WorkArea {
  int left = 0;
  int top = 0;
  int right = 1920;
  int bottom = 1080;
};

struct Placement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

inline constexpr int kOverlayWidth = 360;
inline constexpr int kOverlayHeight = 88;
inline constexpr int kOverlayMargin = 20;

// round(value), halves away from zero, saturated to 32 bits; not-a-number gives 0.
std::int32_t round_to_pixels(double value);

// x from the right edge unless the corner ends in "Left", y from the top
// unless it begins with "bottom"; any other text is the top-right corner.
Placement place_overlay(const WorkArea& area, double dpi, std::string_view corner);

}  // namespace talvo::overlay
