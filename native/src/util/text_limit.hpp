#pragma once
// The longest free text (a clip title, a project name, a game's name) the
// program takes from the pages: far above anything a person types, and far
// below what would keep every page that shows it busy. Counted in characters
// (Unicode scalar values), as a person counts them.

#include <cstddef>
#include <string_view>

namespace talvo {

inline constexpr std::size_t kFreeTextMaxChars = 1000;
// The message key of the refusal.
inline constexpr std::string_view kTextTooLongKey = "error.textTooLong";

// True when the UTF-8 text holds more than kFreeTextMaxChars characters;
// stops counting as soon as it knows.
constexpr bool exceeds_free_text_limit(std::string_view text) {
  if (text.size() <= kFreeTextMaxChars) return false;
  std::size_t chars = 0;
  for (unsigned char c : text) {
    // Every byte but a continuation byte begins a character.
    if ((c & 0xC0) != 0x80 && ++chars > kFreeTextMaxChars) return true;
  }
  return false;
}

}  // namespace talvo
