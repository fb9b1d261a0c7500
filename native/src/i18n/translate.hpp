#pragma once
// The texts the native side shows by itself (tray, notifications, notices,
// dialogs, command errors), in Spanish and English.

#include <string_view>

namespace talvo::i18n {

// True only for exactly "en": every other language, a region or another case
// included, is Spanish.
constexpr bool is_english(std::string_view language) { return language == "en"; }

// Any thread. The text of a dotted key in the language, as constant text that
// lives as long as the process; the empty text for a key that is not in the
// table (whole, byte for byte). No fallback to the other language or to the
// key. Allocates nothing.
std::string_view translate(std::string_view language, std::string_view key);

}  // namespace talvo::i18n
