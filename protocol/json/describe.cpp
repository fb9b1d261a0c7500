/*
 * Builds the wording of decoding errors as plain strings, with no shared state. One group of
 * functions describes the value that was met and the other sets such a description into a
 * sentence, so callers combine them: describing the number 1 and passing it to invalid_type with
 * "a string" gives "invalid type: integer `1`, expected a string". A whole Value is dispatched on
 * its kind to the describer for that kind, which can also be called directly when no Value has
 * been built.
 */
#include "protocol/json/describe.hpp"

#include "protocol/json/writer.hpp"

namespace talvo::json {

std::string describe_string(std::string_view s) {
  // Quoted with '"', '\' and control characters escaped by a backslash.
  std::string out = "string \"";
  static constexpr char kHex[] = "0123456789abcdef";
  // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and pass
  // for a control character below.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
          out += "}";
        } else {
          // Bytes from 0x80 up are copied as they are, which keeps multi-byte UTF-8 characters
          // whole.
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

std::string describe_uint(uint64_t u) {
  std::string out = "integer `";
  write_uint(out, u);
  return out + "`";
}

std::string describe_int(int64_t i) {
  std::string out = "integer `";
  write_int(out, i);
  return out + "`";
}

std::string describe_float(double d) { return "floating point `" + float_text(d) + "`"; }

std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return describe_bool(v.as_bool());
    case Value::Kind::UInt: return describe_uint(v.as_uint());
    case Value::Kind::Int: return describe_int(v.as_int());
    case Value::Kind::Double: return describe_float(v.as_double());
    case Value::Kind::String: return describe_string(v.as_string());
    // Containers are named without their contents, so a message does not grow with the document.
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "null";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  std::string out = "invalid length ";
  write_uint(out, n);
  out += ", expected ";
  out += expected;
  return out;
}

std::string missing_field(std::string_view key) {
  std::string out = "missing field `";
  out += key;
  return out + "`";
}

std::string duplicate_field(std::string_view key) {
  std::string out = "duplicate field `";
  out += key;
  return out + "`";
}

std::string unknown_variant(std::string_view met, std::span<const std::string_view> expected) {
  std::string out = "unknown variant `";
  out += met;
  out += "`, ";
  // The wording depends on the count: none gives "there are no variants", one "expected `a`", two
  // "expected `a` or `b`", and three "expected one of `a`, `b`, `c`".
  if (expected.empty()) return out + "there are no variants";
  out += "expected ";
  if (expected.size() == 1) return out + "`" + std::string(expected[0]) + "`";
  if (expected.size() == 2) return out + "`" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`";
  out += "one of ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i) out += ", ";
    out += "`";
    out += expected[i];
    out += "`";
  }
  return out;
}

std::string struct_arity(std::string_view name, std::size_t fields) {
  std::string out = "struct ";
  out += name;
  out += " with ";
  write_uint(out, fields);
  // Only a count of one is singular; zero reads "0 elements".
  out += fields == 1 ? " element" : " elements";
  return out;
}

}  // namespace talvo::json
