#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "protocol/json/reader.hpp"
#include "protocol/json/value.hpp"
#include "protocol/json/writer.hpp"

namespace talvo::json {
namespace {

TEST(JsonWriter, FloatsTakeTheShortestTextThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {60.0, "60.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.0001, "0.0001"},
      {1.5e-7, "1.5e-7"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_text(c.value), c.text) << c.text;
    std::string written;
    write_double(written, c.value);
    EXPECT_EQ(written, c.text);
    {
      auto back = parse(c.text);
      ASSERT_TRUE(back) << c.text;
      ASSERT_TRUE(back->is_double()) << c.text;
      EXPECT_EQ(std::signbit(back->as_double()), std::signbit(c.value));
      EXPECT_EQ(back->as_double(), c.value) << c.text;
    }
  }
}

// Whole numbers take a shorter road through the writer: the same text as
// the general layout on both sides of where that road ends.
TEST(JsonWriter, WholeFloatsAreWrittenAsTheLayoutWrites) {
  std::vector<double> values = {1, 2, 10, 30, 59, 60, 144, 240, 1e3, 4503599627370496.0 / 8, 999999999999999.0,
                                1e15, 1e15 + 2, 4503599627370496.0, 9007199254740992.0};
  for (double v = 3; v < 1e16; v = v * 7 + 1) values.push_back(std::floor(v));
  for (std::size_t i = 0, n = values.size(); i < n; ++i) values.push_back(-values[i]);
  for (double v : values) {
    std::string written;
    write_double(written, v);
    EXPECT_EQ(written, float_text(v)) << v;
  }
}

// Integers are written as their plain decimal digits: every digit count, each
// side of every power of ten, the extremes, into a string and into room.
TEST(JsonWriter, IntegersAreTheirDecimalDigits) {
  std::vector<uint64_t> unsigned_values = {0, std::numeric_limits<uint64_t>::max()};
  for (uint64_t p = 1; p <= 1000000000000000000ull; p *= 10)
    for (uint64_t v : {p - 1, p, p + 1, p * 2 - 1, p * 9 + 9}) unsigned_values.push_back(v);
  for (uint64_t v = 7; v < std::numeric_limits<uint64_t>::max() / 13; v = v * 13 + 5) unsigned_values.push_back(v);
  auto decimal = [](auto v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  };
  std::string room(kMaxNumberText, '\0');
  for (uint64_t u : unsigned_values) {
    std::string out;
    write_uint(out, u);
    EXPECT_EQ(out, decimal(u));
    TextCursor cursor{room.data()};
    write_uint(cursor, u);
    EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(cursor.at - room.data())), decimal(u));
  }
  std::vector<int64_t> signed_values = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  for (uint64_t u : unsigned_values)
    if (u <= uint64_t{std::numeric_limits<int64_t>::max()}) {
      signed_values.push_back(static_cast<int64_t>(u));
      signed_values.push_back(-static_cast<int64_t>(u));
    }
  for (int64_t i : signed_values) {
    std::string out;
    write_int(out, i);
    EXPECT_EQ(out, decimal(i));
    TextCursor cursor{room.data()};
    write_int(cursor, i);
    EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(cursor.at - room.data())), decimal(i));
  }
}

TEST(JsonWriter, NonFiniteFloatsAreWrittenAsNull) {
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    std::string out;
    write_double(out, d);
    EXPECT_EQ(out, "null");
    EXPECT_EQ(to_string(Value(d)), "null");
  }
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControls) {
  std::string s = "a\"b\\c/\b\f\n\r\t";
  s.push_back('\x01');
  s.push_back('\x1f');
  s += "\x7f é 🎮";
  std::string out;
  write_string(out, s);
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é 🎮\"");
}

// Texts are scanned eight bytes at a time: a character to escape must be
// found wherever it stands, in texts of any length, among bytes above ASCII
// too; the cursor form writes the same bytes.
TEST(JsonWriter, EscapesAreFoundAtEveryPositionOfLongerTexts) {
  auto reference = [](std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
      static constexpr char kHex[] = "0123456789abcdef";
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c < 0x20) {
        out += c == '\t' ? std::string("\\t") : std::string("\\u00") + kHex[c >> 4] + kHex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  };
  const std::string kFill[] = {"abcdefghijklmnopqrstuvwxyz0123456789", "\xc3\xb1\xf0\x9f\x8e\xae\x7f ~\xe2\x80\xa8"};
  for (const std::string& fill : kFill)
    for (char special : {'"', '\\', '\n', '\t', '\x01', '\x1f', '\0'})
      for (std::size_t length = 1; length <= 24; ++length)
        for (std::size_t at = 0; at < length; ++at) {
          std::string text;
          for (std::size_t i = 0; i < length; ++i) text += fill[i % fill.size()];
          text[at] = special;
          SCOPED_TRACE(testing::Message() << "length " << length << " at " << at << " char " << int(special));
          std::string out;
          write_string(out, text);
          EXPECT_EQ(out, reference(text));
          std::string room(max_string_text(text.size()), '\0');
          TextCursor cursor{room.data()};
          write_string(cursor, text);
          EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(cursor.at - room.data())), out);
          // The checked writer: the same text, and whether it is UTF-8 (the
          // special character may have cut a sequence of the second fill).
          TextCursor checked{room.data()};
          EXPECT_EQ(write_checked_string(checked, text), is_valid_utf8(text));
          EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(checked.at - room.data())), out);
        }
}

TEST(JsonWriter, Utf8CheckRefusesMalformedSequences) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", true},  // é € and a 4-byte character
      {"\xf4\x8f\xbf\xbf", true},                           // U+10FFFF
      {"\xc0\xaf", false},                                    // overlong '/'
      {"\xe0\x80\xaf", false},                               // overlong, 3 bytes
      {"\xed\xa0\x80", false},                               // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},                          // beyond U+10FFFF
      {"\xe2\x82", false},                                    // cut short
      {"\x80", false},                                         // lone continuation byte
      {"a\xff" "b", false},
      // After a long run of ASCII, read eight bytes at a time.
      {"/home/u/Videos/TALVO Clips/game-01/clip-000001.mp4", true},
      {"/home/u/Videos/TALVO Clips/game-01/clip-00000\xff.mp4", false},
      {"/home/u/Videos/TALVO Clips/game-01/clip-00000.mp\xc3", false},
      {"/home/u/V\xc3\xad" "deos/TALVO Clips/game-01/clip-000001.mp4", true},
      // Beside characters written escaped, in the short tail, and alone.
      {"/home/u/Videos/\"TALVO\"\tClips/\xc3\xb1/clip.mp4", true},
      {"/home/u/Videos/\"TALVO\"\tClips/\xc3/clip.mp4", false},
      {"/home/u/Videos/TALVO Clips/clip-0000001\xc3\xb1", true},
      {"/home/u/Videos/TALVO Clips/clip-00000001\xed\xa0\x80", false},
      {"\\\xc3", false},
      {"\xc3\xb1\n", true},
      {"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    // The checked writer finds the same, and writes what write_string does.
    std::string room(max_string_text(std::strlen(c.bytes)), '\0');
    TextCursor cursor{room.data()};
    EXPECT_EQ(write_checked_string(cursor, c.bytes), c.valid) << c.bytes;
    std::string plain;
    write_string(plain, c.bytes);
    EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(cursor.at - room.data())), plain);
  }
}

TEST(JsonWriter, CompactValuesWithSortedKeys) {
  auto v = parse(R"( { "b" : [ 1 , -2 , 2.5 , true , null ] , "a" : { "z" : "" , "Z" : {} } } )");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_string(*v), R"({"a":{"Z":{},"z":""},"b":[1,-2,2.5,true,null]})");
}

}  // namespace
}  // namespace talvo::json
