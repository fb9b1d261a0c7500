#pragma once
// The tray icon's image: a 32 x 32 RGBA PNG carried in the program.

#include <cstdint>
#include <span>

namespace talvo::tray {

std::span<const std::uint8_t> tray_icon_png();

}  // namespace talvo::tray
