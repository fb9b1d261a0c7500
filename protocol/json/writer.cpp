#include "protocol/json/writer.hpp"
#include "protocol/json/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace talvo::json {

namespace {

// 0 = copy as is; otherwise the character after the backslash ('u' for \u00xx).
constexpr char kEscape[256] = {
    'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'b', 't', 'n', 'u', 'f', 'r', 'u', 'u',  // 0x00
    'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u',  // 0x10
    0,   0,   '"', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 0x20
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 0x30
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 0x40
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   '\\', 0,  0,   0,    // 0x50
};

// True when one of the eight bytes must be escaped: below 0x20, '"' or '\\'
// (each test is exact for "any byte of the word").
bool word_needs_escape(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto has_zero_byte = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  bool control = ((w - kOnes * 0x20) & ~w & kHigh) != 0;
  return control || has_zero_byte(w ^ (kOnes * '"')) || has_zero_byte(w ^ (kOnes * '\\'));
}

// The writers below serve both a std::string and a TextCursor: anything with
// push_back(char), append(const char*, n) and append(n, char).
//
// Gives the bytes of s ORed together (at least their high bits): zero in
// 0x80 when the text is ASCII, so a caller that must know the text is UTF-8
// looks again only at texts that are not.
template <class Out>
unsigned string_into(Out& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  uint64_t seen = 0;
  while (p != end) {
    // Most texts have nothing to escape: eight bytes at a time while so.
    uint64_t word;
    while (end - p >= 8 && (std::memcpy(&word, p, 8), !word_needs_escape(word))) {
      seen |= word;
      p += 8;
    }
    // A short tail is checked as the last eight bytes of the text, which
    // overlap bytes already passed.
    if (p != end && end - p < 8 && end - s.data() >= 8 &&
        (std::memcpy(&word, end - 8, 8), !word_needs_escape(word))) {
      seen |= word;
      p = end;
    }
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p);
    seen |= c;
    char esc = kEscape[c];
    ++p;
    if (esc == 0) continue;
    out.append(run, static_cast<std::size_t>(p - 1 - run));
    out.push_back('\\');
    out.push_back(esc);
    if (esc == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      out.append(2, '0');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
    run = p;
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out.push_back('"');
  return (seen & 0x8080808080808080ull) != 0 ? 0x80u : 0u;
}

// How many decimal digits u has.
int digit_count(uint64_t u) {
  int n = 1;
  for (;;) {
    if (u < 10) return n;
    if (u < 100) return n + 1;
    if (u < 1000) return n + 2;
    if (u < 10000) return n + 3;
    u /= 10000;
    n += 4;
  }
}

// The digits of u ending just before `end`, two at a time.
void digits_before(char* end, uint64_t u) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  while (u >= 100) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (u % 100), 2);
    u /= 100;
  }
  if (u >= 10) {
    std::memcpy(end - 2, kPairs + 2 * u, 2);
  } else {
    end[-1] = static_cast<char>('0' + u);
  }
}

// The magnitude of v and whether it is negative (INT64_MIN included).
template <class T>
std::pair<uint64_t, bool> magnitude(T v) {
  if constexpr (std::is_signed_v<T>) {
    if (v < 0) return {0 - static_cast<uint64_t>(v), true};
  }
  return {static_cast<uint64_t>(v), false};
}

template <class Out, class T>
void integer_into(Out& out, T v) {
  auto [u, negative] = magnitude(v);
  char buf[24];
  char* start = buf;
  if (negative) *start++ = '-';
  char* end = start + digit_count(u);
  digits_before(end, u);
  out.append(buf, static_cast<std::size_t>(end - buf));
}

// Into room made beforehand: the digits written in place.
template <class T>
void integer_into(TextCursor& out, T v) {
  auto [u, negative] = magnitude(v);
  if (negative) out.push_back('-');
  out.at += digit_count(u);
  digits_before(out.at, u);
}

// Lays out shortest digits d1..dn with decimal exponent so that the value is
// 0.d1..dn x 10^kk, the way the wire has always written floats.
template <class Out>
void layout_float(Out& out, bool negative, const char* digits, int length, int kk) {
  if (negative) out.push_back('-');
  int k = kk - length;
  if (0 <= k && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0", 2);
  } else if (0 < kk && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits + kk, static_cast<std::size_t>(length - kk));
  } else if (-5 < kk && kk <= 0) {
    out.append("0.", 2);
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out.push_back('e');
    integer_into(out, kk - 1);
  }
}

template <class Out>
void float_into(Out& out, double d) {
  if (d == 0) {
    if (std::signbit(d)) {
      out.append("-0.0", 4);
    } else {
      out.append("0.0", 3);
    }
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)XX.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const char* p = buf;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  char digits[24];
  int length = 0;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') digits[length++] = *p;
    ++p;
  }
  int exponent = 0;
  if (p < r.ptr) {
    ++p;  // 'e'
    if (*p == '+') ++p;
    std::from_chars(p, r.ptr, exponent);
  }
  layout_float(out, negative, digits, length, exponent + 1);
}

template <class Out>
void double_into(Out& out, double d) {
  if (!std::isfinite(d)) {
    out.append("null", 4);
    return;
  }
  // A whole number below 10^15 (a frame rate, most often) is its digits and
  // ".0", as the layout below would give, without the search for digits.
  if (d != 0 && d > -1e15 && d < 1e15) {
    auto whole = static_cast<int64_t>(d);
    if (static_cast<double>(whole) == d) {
      integer_into(out, whole);
      out.append(".0", 2);
      return;
    }
  }
  float_into(out, d);
}

}  // namespace

void write_string(std::string& out, std::string_view s) { string_into(out, s); }
void write_uint(std::string& out, uint64_t u) { integer_into(out, u); }
void write_int(std::string& out, int64_t i) { integer_into(out, i); }
void write_double(std::string& out, double d) { double_into(out, d); }

void write_string(TextCursor& out, std::string_view s) { string_into(out, s); }
bool write_checked_string(TextCursor& out, std::string_view s) {
  return (string_into(out, s) & 0x80u) == 0 || is_valid_utf8(s);
}
void write_uint(TextCursor& out, uint64_t u) { integer_into(out, u); }
void write_int(TextCursor& out, int64_t i) { integer_into(out, i); }
void write_double(TextCursor& out, double d) { double_into(out, d); }

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::string out;
  float_into(out, d);
  return out;
}

void write_value(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: out.append("null"); return;
    case Value::Kind::Bool: out.append(v.as_bool() ? "true" : "false"); return;
    case Value::Kind::UInt: write_uint(out, v.as_uint()); return;
    case Value::Kind::Int: write_int(out, v.as_int()); return;
    case Value::Kind::Double: write_double(out, v.as_double()); return;
    case Value::Kind::String: write_string(out, v.as_string()); return;
    case Value::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, e);
      }
      out.push_back(']');
      return;
    }
    case Value::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, k);
        out.push_back(':');
        write_value(out, e);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string to_string(const Value& v) {
  std::string out;
  write_value(out, v);
  return out;
}

std::size_t unescaped_prefix(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  uint64_t word;
  while (end - p >= 8 && (std::memcpy(&word, p, 8), !word_needs_escape(word))) p += 8;
  while (p != end && kEscape[static_cast<unsigned char>(*p)] == 0) ++p;
  return static_cast<std::size_t>(p - s.data());
}

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Texts are mostly ASCII: eight bytes at a time while no high bit is set.
    uint64_t word;
    while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0)) p += 8;
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t n = detail::utf8_sequence(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

}  // namespace talvo::json
