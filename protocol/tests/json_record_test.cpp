// The record framework on two small records shaped like the real ones: one
// with defaults (every field may be missing) and one whose fields are all
// required, with an enumeration, an optional, a list, a path and a nested record.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/reader.hpp"
#include "protocol/json/record.hpp"
#include "protocol/json/writer.hpp"

namespace talvo::json {
namespace {

enum class Corner { TopLeft, BottomRight };

struct Game {
  std::string id;
  std::string name;
  bool operator==(const Game&) const = default;
};

// The initializers double as expected results: a field missing from the input must come back with
// the value given here, such as 10 for limit.
struct Sample {
  std::string language = "es";
  bool overlay = true;
  Corner corner = Corner::TopLeft;
  std::uint32_t limit = 10;
  std::optional<std::uint32_t> storage;
  std::vector<std::filesystem::path> folders;
  std::vector<Game> games;
  bool operator==(const Sample&) const = default;
};

}  // namespace

// The unnamed namespace is closed around these specializations because a template cannot be
// specialized from inside a nested namespace that does not enclose it.
template <>
struct EnumSpec<Corner> {
  // The strings are the spellings used in JSON, and the unknown-variant message is expected to
  // list them in this order.
  static constexpr std::array values{std::pair{std::string_view("topLeft"), Corner::TopLeft},
                                     std::pair{std::string_view("bottomRight"), Corner::BottomRight}};
};

// There is no defaults() here, unlike in the spec for Sample, and the tests expect a Game without
// its name to be refused.
template <>
struct RecordSpec<Game> {
  static constexpr std::string_view name = "Game";
  static constexpr auto fields = std::make_tuple(field("id", &Game::id), field("name", &Game::name));
};

template <>
struct RecordSpec<Sample> {
  static constexpr std::string_view name = "Sample";
  // The order matters twice: it is the order to_text writes, and it gives each field its place
  // when a record arrives as an array. `["en",false,"bottomRight",3]` therefore sets language,
  // overlay, corner and limit, and leaves the rest at their defaults.
  static constexpr auto fields = std::make_tuple(
      field("language", &Sample::language), field("overlay", &Sample::overlay),
      field("corner", &Sample::corner), field("limit", &Sample::limit),
      field("storage", &Sample::storage), field("folders", &Sample::folders),
      field("games", &Sample::games));
  static Sample defaults() { return {}; }
};

namespace {

// A successful read returns `<read>` instead of asking for an error that does not exist, so an
// input that is wrongly accepted shows up as an ordinary text mismatch.
std::string text_error(std::string_view text) {
  auto r = from_text<Sample>(text);
  return r ? std::string("<read>") : r.error().to_string();
}

// Takes the two-step path: the text becomes a Value first and only then a record. A text that is
// not JSON gets its own marker, so a broken fixture is not mistaken for a record error.
std::string value_error(std::string_view text) {
  auto v = parse(text);
  if (!v) return "<bad fixture: " + v.error().to_string() + ">";
  auto r = from_value<Sample>(*v);
  return r ? std::string("<read>") : r.error().to_string();
}

TEST(JsonRecord, ErrorGrammarFromText) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Positions show how far reading had got. For the repeated `limit` it is column 18, the closing
  // quote of the second key, so the second value is never read. For the Game without a name it is
  // column 20, the brace that closes that object, since only there is the field known to be
  // missing.
  const Case cases[] = {
      {R"("x")", R"(invalid type: string "x", expected struct Sample at line 1 column 3)"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {R"({"limit":10.0})", "invalid type: floating point `10.0`, expected u32 at line 1 column 13"},
      {R"({"limit":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 12"},
      {R"({"limit":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"limit":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {R"({"language":null})", "invalid type: null, expected a string at line 1 column 16"},
      {R"({"overlay":1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
      {R"({"storage":"5"})", R"(invalid type: string "5", expected u32 at line 1 column 14)"},
      {R"({"corner":"middle"})",
       "unknown variant `middle`, expected `topLeft` or `bottomRight` at line 1 column 18"},
      {R"({"limit":1,"limit":2})", "duplicate field `limit` at line 1 column 18"},
      {R"({"folders":[1]})", "invalid type: integer `1`, expected path string at line 1 column 13"},
      {R"({"games":[{"id":"a"}]})", "missing field `name` at line 1 column 20"},
      {R"({"games":[["a"]]})", "invalid length 1, expected struct Game with 2 elements at line 1 column 15"},
      {R"({"games":[["a","b","c"]]})", "trailing characters at line 1 column 20"},
      {R"(["es",true,"topLeft",1,null,[],[],0])", "trailing characters at line 1 column 35"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error(c.text), c.message) << c.text;
}

TEST(JsonRecord, ErrorGrammarFromValueHasNoPosition) {
  EXPECT_EQ(value_error(R"({"limit":-1})"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(value_error(R"({"games":[{"id":"a"}]})"), "missing field `name`");
  // Sample has seven fields and this array has eight elements. A finished array knows its length,
  // so the message can give it; reading the same array from text only finds trailing characters
  // after the seventh.
  EXPECT_EQ(value_error(R"(["es",true,"topLeft",1,null,[],[],0])"),
            "invalid length 8, expected fewer elements in array");
  EXPECT_EQ(value_error("true"), "invalid type: boolean `true`, expected struct Sample");
  EXPECT_EQ(value_error(R"({"limit":1,"limit":2})"), "<read>");  // the parsed object kept the last
}

TEST(JsonRecord, MissingFieldsTakeDefaultsAndUnknownKeysAreSkipped) {
  struct Case {
    const char* text;
    std::uint32_t limit;
    std::optional<std::uint32_t> storage;
  };
  // An optional field keeps null and zero apart: `null` reads as empty, `0` as a present 0. The
  // unknown key `x` may even be repeated, with any nesting, although a repeated known field is
  // refused when reading text.
  const Case cases[] = {
      {"{}", 10, std::nullopt},
      {"[]", 10, std::nullopt},
      {" \t\r\n{} \n", 10, std::nullopt},
      {R"({"limit":4294967295})", 4294967295u, std::nullopt},
      {R"({"storage":null})", 10, std::nullopt},
      {R"({"storage":0})", 10, 0u},
      {R"({"x":1,"x":[[{"y":null}]],"limit":0})", 0, std::nullopt},
      {R"(["en",false,"bottomRight",3])", 3, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = from_text<Sample>(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
    EXPECT_EQ(r->limit, c.limit) << c.text;
    EXPECT_EQ(r->storage, c.storage) << c.text;
  }
  // Checks the fields the table does not compare, with an array that stops before limit.
  auto pos = from_text<Sample>(R"(["en",false,"bottomRight"])");
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->language, "en");
  EXPECT_FALSE(pos->overlay);
  EXPECT_EQ(pos->corner, Corner::BottomRight);
}

TEST(JsonRecord, WritesDeclarationOrderAsTextAndSortedAsValue) {
  Sample s;
  s.folders = {"/home/ana/Vídeos", "C:\\x\"y"};
  s.games = {{"g1", "Tab\there"}};
  const std::string text =
      R"({"language":"es","overlay":true,"corner":"topLeft","limit":10,"storage":null,)"
      R"("folders":["/home/ana/Vídeos","C:\\x\"y"],"games":[{"id":"g1","name":"Tab\there"}]})";
  EXPECT_EQ(to_text(s).value(), text);
  // A Value object holds its keys sorted, so `corner` comes first here while the text form above
  // starts with `language`. Array elements keep their order in both.
  EXPECT_EQ(to_string(to_value(s).value()),
            R"({"corner":"topLeft","folders":["/home/ana/Vídeos","C:\\x\"y"],)"
            R"("games":[{"id":"g1","name":"Tab\there"}],"language":"es","limit":10,"overlay":true,"storage":null})");

  // Both written forms must read back to an equal record, which also covers the empty storage
  // written as null and the escaped tab, quote and backslash.
  auto back = from_text<Sample>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  auto from_val = from_value<Sample>(to_value(s).value());
  ASSERT_TRUE(from_val);
  EXPECT_EQ(*from_val, s);
}

TEST(JsonRecord, APathThatIsNotUnicodeCannotBeWritten) {
  Sample s;
  // The byte 0xff cannot occur in UTF-8, so this path has no JSON string form; both writers must
  // fail instead of altering the name.
  s.folders = {std::filesystem::path(std::string("/tmp/bad\xff"))};
  auto t = to_text(s);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().to_string(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(to_value(s));
}

TEST(JsonRecord, NestingLimitAppliesInsideSkippedMembers) {
  // The brackets sit under `x`, a key Sample does not have, so the limit is tested on content that
  // is skipped rather than stored. With 127 levels there are 126 brackets inside the object.
  auto nested = [](int levels) {
    // the record itself is the first level
    return R"({"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(from_text<Sample>(nested(127)));
  auto deep = from_text<Sample>(nested(128));
  ASSERT_FALSE(deep);
  // Only the start of the message is matched, leaving the exact column open.
  EXPECT_NE(deep.error().to_string().find("recursion limit exceeded at line 1 column"), std::string::npos);
}

}  // namespace
}  // namespace talvo::json
