/*
 * Holds the JSON reader to exact behaviour: literal texts go in, and the error text, the value
 * kind or the rewritten output is compared. Several tests look at the result through to_string, so
 * a change in the writer can fail them as well. The parsing suite at the end reads fixture files
 * from disk and skips itself when their directory is absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "protocol/json/reader.hpp"
#include "protocol/json/writer.hpp"

namespace talvo::json {
namespace {

TEST(JsonReader, SyntaxErrorsCarryTheirMessageAndPosition) {
  struct Case {
    std::string_view text, message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"\n\n  x", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().to_string(), c.message);
  }
}

TEST(JsonReader, NestingStopsAtTheHundredTwentyEighthLevel) {
  // 127 open brackets are accepted and the 128th is refused. The error column is 128, the position
  // of that bracket, so the closing half is never reached.
  std::string ok(127, '[');
  ok += std::string(127, ']');
  EXPECT_TRUE(parse(ok));
  std::string deep(128, '[');
  deep += std::string(128, ']');
  auto v = parse(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().to_string(), "recursion limit exceeded at line 1 column 128");
}

// Integers stay exact while they fit 64 bits: 2^64-1 is UInt and -2^63 is Int, but one step beyond
// either becomes a Double and is rounded. `-0` is a Double because an integer would lose its sign.
// Underflow is accepted (`1e-400` reads as zero), whereas the overflowing `1e400` is an error in
// the table above.
TEST(JsonReader, NumbersKeepTheirKinds) {
  struct Case {
    std::string_view text;
    Value::Kind kind;
    std::string_view written;
  } cases[] = {
      {"0", Value::Kind::UInt, "0"},
      {"18446744073709551615", Value::Kind::UInt, "18446744073709551615"},
      {"18446744073709551616", Value::Kind::Double, "1.8446744073709552e19"},
      {"-1", Value::Kind::Int, "-1"},
      {"-9223372036854775808", Value::Kind::Int, "-9223372036854775808"},
      {"-9223372036854775809", Value::Kind::Double, "-9.223372036854776e18"},
      {"-0", Value::Kind::Double, "-0.0"},
      {"3.0", Value::Kind::Double, "3.0"},
      {"1e3", Value::Kind::Double, "1000.0"},
      {"1E-7", Value::Kind::Double, "1e-7"},
      {"1e-400", Value::Kind::Double, "0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(v->kind(), c.kind);
    EXPECT_EQ(to_string(*v), c.written);
  }
}

TEST(JsonReader, ObjectsAreSortedAndKeepTheLastRepeatedKey) {
  auto v = parse(R"({"b":1,"a":{"z":1,"y":2},"b":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_string(*v), R"({"a":{"y":2,"z":1},"b":3})");
  // The raw object still has three members in text order; normalize then sorts them and drops the
  // first `b`, leaving the same kind of object parse returns directly.
  auto raw = parse_raw(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->as_object().size(), 3u);
  EXPECT_EQ(raw->as_object().members()[0].first, "b");
  normalize(*raw);
  EXPECT_EQ(to_string(*raw), R"({"a":2,"b":3})");
}

TEST(JsonReader, StringsDecodeEscapesAndRejectBadUtf8) {
  auto v = parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_FALSE(parse("\"\xff\""));
  EXPECT_FALSE(parse("\"\xed\xa0\x80\""));  // an encoded surrogate
  EXPECT_FALSE(parse("\"\xc0\xaf\""));      // overlong
}

TEST(JsonReader, RoundTripsThroughTheWriter) {
  const char* texts[] = {
      R"({"a":[1,-2,3.5,true,false,null,"x"],"b":{"c":{}},"d":[]})",
      R"("\u0000\u001f\"\\é")",
      R"([1e16,1.5e-7,0.0001,60.0,-0.0,1e-7,123456789012345680.0])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto v = parse(text);
    ASSERT_TRUE(v);
    auto again = parse(to_string(*v));
    ASSERT_TRUE(again);
    // Values are compared, not texts, because the writer may spell a number or an escape
    // differently from the input.
    EXPECT_EQ(*v, *again);
  }
}

// The public parsing suite: y_ must parse, n_ must fail; i_ may do either
// but must not crash (the ones about numbers and UTF-8 are decided below).
TEST(JsonReader, PassesTheSharedParsingSuite) {
  std::filesystem::path dir = std::filesystem::path(TALVO_SHARED_FIXTURES) / "json-test-suite" / "test_parsing";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "shared fixtures not present at " << dir;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // Binary mode keeps line ends and malformed bytes exactly as stored.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    auto v = parse(text);
    SCOPED_TRACE(name);
    if (name[0] == 'y') {
      EXPECT_TRUE(v) << v.error().to_string();
    } else if (name[0] == 'n') {
      EXPECT_FALSE(v);
    }
    ++checked;
  }
  // Without this floor, an empty or partly copied directory would pass with little or nothing
  // checked.
  EXPECT_GT(checked, 300);
}

}  // namespace
}  // namespace talvo::json
