#pragma once
// Compact JSON writing: no white space; in strings only '"', '\' and the
// characters below U+0020 are escaped; floats in their shortest round-trip
// form laid out as 60.0, 0.0001, 1e16, 1.5e-7, -0.0; non-finite floats as null.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "protocol/json/value.hpp"

namespace talvo::json {

// Appends s as a JSON string literal (quotes included).
void write_string(std::string& out, std::string_view s);
// Appends the float in its JSON form ("null" when not finite).
void write_double(std::string& out, double d);
void write_uint(std::string& out, uint64_t u);
void write_int(std::string& out, int64_t i);
// Writing into room the caller has made (a row buffer sized up front): no
// bounds are checked. A string takes at most max_string_text(its length), a
// number at most kMaxNumberText.
struct TextCursor {
  char* at;
  void push_back(char c) { *at++ = c; }
  void append(const char* s, std::size_t n) {
    std::memcpy(at, s, n);
    at += n;
  }
  void append(std::size_t n, char c) {
    std::memset(at, c, n);
    at += n;
  }
};
constexpr std::size_t max_string_text(std::size_t length) { return 2 + 6 * length; }
inline constexpr std::size_t kMaxNumberText = 32;
void write_string(TextCursor& out, std::string_view s);
void write_uint(TextCursor& out, uint64_t u);
void write_int(TextCursor& out, int64_t i);
void write_double(TextCursor& out, double d);
// write_string that also tells whether s is well-formed UTF-8 (as
// is_valid_utf8 would), looking at it again only when it is not ASCII. The
// text is written either way.
bool write_checked_string(TextCursor& out, std::string_view s);

// Appends the compact text of a value; objects come out in key order.
void write_value(std::string& out, const Value& v);
std::string to_string(const Value& v);

// The shortest text that reads back as the same double, laid out as above.
// Non-finite values give "NaN", "inf" and "-inf" (used in error texts only).
std::string float_text(double d);

// How many leading bytes of s a JSON string takes as they are: the bytes
// before the first '"', '\\' or character below U+0020.
std::size_t unescaped_prefix(std::string_view s);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view s);

}  // namespace talvo::json
