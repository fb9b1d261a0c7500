#pragma once
// Compact JSON writing: no white space; in strings only '"', '\' and the
// characters below U+0020 are escaped; floats in their shortest round-trip
// form laid out as 60.0, 0.0001, 1e16, 1.5e-7, -0.0; non-finite floats as null.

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
// Appends the compact text of a value; objects come out in key order.
void write_value(std::string& out, const Value& v);
std::string to_string(const Value& v);

// The shortest text that reads back as the same double, laid out as above.
// Non-finite values give "NaN", "inf" and "-inf" (used in error texts only).
std::string float_text(double d);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view s);

}  // namespace talvo::json
