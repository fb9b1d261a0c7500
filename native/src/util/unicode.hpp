#pragma once
// Unicode text helpers on ICU. Every function takes UTF-8; bytes that are not
// valid UTF-8 are read as U+FFFD, one per maximal ill-formed subsequence.

#include <string>
#include <string_view>

namespace talvo::unicode {

// The text with every ill-formed part replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Full lower-case mapping of the whole text (one character may become
// several, final sigma by its context), independent of any locale.
std::string to_lower(std::string_view text);

// Full lower-case mapping of one character taken alone, appended as UTF-8.
void append_lower(std::string& out, char32_t c);

// The text without leading and trailing characters of the White_Space property.
std::string_view trim_white_space(std::string_view text);

bool is_white_space(char32_t c);
// A letter (Alphabetic property) or a number (general category Nd, Nl or No).
bool is_alphanumeric(char32_t c);

// Calls f(char32_t) for every character, U+FFFD for ill-formed parts.
template <class F>
void for_each_char(std::string_view text, F&& f);

// Decodes the character at text[i] and advances i past it.
char32_t next_char(std::string_view text, std::size_t& i);

template <class F>
void for_each_char(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) f(next_char(text, i));
}

// Appends c as UTF-8.
void append_utf8(std::string& out, char32_t c);

// A bidirectional control: an embedding or override (U+202A-U+202E), an
// isolate (U+2066-U+2069) or a mark (U+200E, U+200F, U+061C). One of them in
// a name shown to a user reorders what is drawn around it.
bool is_bidi_control(char32_t c);

// The text without its bidirectional controls (and valid UTF-8): for names
// shown where nothing can isolate them (notifications, the tray) and for the
// names of files this program makes.
std::string without_bidi_controls(std::string_view text);

}  // namespace talvo::unicode
