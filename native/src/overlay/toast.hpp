#pragma once
// One in-game notice, as the overlay page receives it with "overlay://show".

#include <string>

#include "protocol/json/value.hpp"

namespace talvo::overlay {

struct OverlayToast {
  std::string kind;    // "clip", "auto", "session", "screenshot" or "failed"
  std::string title;   // already in the user's language
  std::string detail;  // may be empty
  std::string corner;  // the overlayCorner setting
  std::string accent;  // "#" and six lower-case hexadecimal digits
};

// Keys in the order above (an ordinary object would sort them): an unsorted
// object, to be written, not searched by key.
json::Value to_value(const OverlayToast& toast);

}  // namespace talvo::overlay
