#pragma once
// The texts of decoding failures, built from fixed pieces:
//   invalid type: <found>, expected <what>
//   invalid value: <found>, expected <what>
//   invalid length <n>, expected <what>
//   missing field `k`      duplicate field `k`
//   unknown variant `x`, expected one of `a`, `b`, `c`
// where <found> describes a value: null, boolean `true`, integer `5`,
// floating point `1.5`, string "text", sequence, map.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/json/value.hpp"

namespace talvo::json {

std::string describe(const Value& v);
std::string describe_string(std::string_view s);
std::string describe_uint(uint64_t u);
std::string describe_int(int64_t i);
std::string describe_float(double d);
std::string describe_bool(bool b);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view met, std::span<const std::string_view> expected);
// "struct Name with N elements" ("element" for one).
std::string struct_arity(std::string_view name, std::size_t fields);

inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

}  // namespace talvo::json
