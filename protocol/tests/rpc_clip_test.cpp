// Saved-media records, the media request params and the markers text.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <utility>
#include <map>
#include <string>
#include <vector>

#include "protocol/json/reader.hpp"
#include "protocol/json/record.hpp"
#include "protocol/json/writer.hpp"
#include "protocol/rpc/clip.hpp"
#include "protocol/rpc/message.hpp"

namespace talvo::rpc {
namespace {

// Folds a result into one string, so that a table row can hold either success or the exact failure
// text and one string comparison checks both.
template <class T>
std::string outcome(const Result<T>& r) {
  // This literal has to stay equal to kRead below, since rows that should read compare against
  // that constant.
  return r ? std::string("<read>") : r.error().to_string();
}

// Stands in the tables for a record that reads. It holds the same text that outcome returns on
// success.
constexpr const char* kRead = "<read>";

// One table row for run_cases. A row passes only when the whole text matches, so the wording of a
// failure is fixed along with the fact of it.
struct Case {
  // Picks the reader by its key in the map inside run_cases, such as "ClipInfo". "Markers" stands
  // for the whole list of markers, "ClipMarker" for a single one.
  std::string record;
  // Must be well-formed JSON even in rows expected to fail, because the failures meant here come
  // from the record readers and not from the parser.
  std::string json;
  // Either kRead or the complete error text.
  std::string outcome;
};

// Parses each row, hands the value to the reader named by the row and compares the outcome. The
// fatal assertion on parsing leaves only this function: the rows after a malformed one are not
// run, while the calling test goes on with its own checks.
void run_cases(const std::vector<Case>& cases) {
  using Reader = std::function<std::string(const json::Value&)>;
  // The readers return results of different types. Wrapping each in a lambda that ends in outcome
  // gives them one signature, so they can share a map.
  const std::map<std::string, Reader> readers = {
      {"ClipMarker", [](const json::Value& v) { return outcome(clip_marker_from_value(v)); }},
      {"ClipInfo", [](const json::Value& v) { return outcome(clip_info_from_value(v)); }},
      {"ScreenshotInfo", [](const json::Value& v) { return outcome(screenshot_info_from_value(v)); }},
      {"MediaInfo", [](const json::Value& v) { return outcome(media_info_from_value(v)); }},
      {"Markers", [](const json::Value& v) { return outcome(clip_markers_from_value(v)); }},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v) << c.json;
    // A record name missing from the map makes at() throw, which fails the test instead of
    // skipping the row.
    EXPECT_EQ(readers.at(c.record)(*v), c.outcome) << c.record << " " << c.json;
  }
}

// A clipSaved params object with members replaced, added (value given) or
// removed (value empty).
std::string clip_with(std::initializer_list<std::pair<std::string, std::string>> changes) {
  // Values are raw JSON text, so a string carries its own quotes: R"("c1")" is the four characters
  // "c1" with quotes. Being a map, it also puts the keys in sorted order, with audioTracks first
  // and width last, whatever order the changes come in.
  std::map<std::string, std::string> members = {
      {"id", R"("c1")"},         {"path", R"("/v/c1.mp4")"},   {"thumbnailPath", R"("/v/c1.jpg")"},
      {"createdAt", "1700000000000"}, {"durationMs", "30000"}, {"width", "1920"},
      {"height", "1080"},        {"fps", "60"},                {"sizeBytes", "12345678"},
      {"videoCodec", R"("h264")"}, {"audioTracks", "2"},
      {"game", R"({"id":"cs2","name":"Counter","exe":"cs2.exe","pid":77})"},
      {"trigger", R"("hotkey")"}, {"markers", R"([{"kind":"kill","label":"Headshot","offsetMs":12000}])"},
  };
  for (const auto& [key, value] : changes) {
    // Empty text is not a JSON value, so it is free to mean removal. To set a member to the empty
    // string, pass the two quote characters instead.
    if (value.empty()) {
      members.erase(key);
    } else {
      members[key] = value;
    }
  }
  std::string out = "{";
  for (const auto& [k, v] : members) {
    // The text starts as the single character "{", so a size above 1 means a member is already
    // there and a comma is due. With no members left the result would be "{}".
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + v;
  }
  return out + "}";
}

// The one-change form of clip_with. An empty value removes the member here too.
std::string clip_with1(const std::string& key, const std::string& value) { return clip_with({{key, value}}); }

TEST(ClipRecords, ClipInfoMembers) {
  // The common tail of the unknown-variant failures. The list follows the order in which the
  // triggers are declared to the reader, so adding a trigger changes this text.
  const std::string triggers =
      "expected one of `hotkey`, `auto`, `manual`, `session`";
  // Most rows alter one member of a record that otherwise reads, so the failure can only come from
  // that member. A negative integer for an unsigned field is an invalid value, while a number with
  // a fraction or exponent is an invalid type, even when whole: 1e12 is reported as
  // 1000000000000.0. Width 4294967296 is 2^32, one more than a u32 holds. Keys are case-sensitive,
  // so "Id" counts as an unknown member and is ignored beside the real "id".
  run_cases({
      {"ClipInfo", clip_with1("id", R"("c1")"), kRead},
      {"ClipInfo", clip_with1("thumbnailPath", ""), kRead},
      {"ClipInfo", clip_with1("thumbnailPath", "null"), kRead},
      {"ClipInfo", clip_with1("thumbnailPath", "5"), "invalid type: integer `5`, expected path string"},
      {"ClipInfo", clip_with1("path", "null"), "invalid type: null, expected path string"},
      {"ClipInfo", clip_with1("id", "1"), "invalid type: integer `1`, expected a string"},
      {"ClipInfo", clip_with1("markers", ""), "missing field `markers`"},
      {"ClipInfo", clip_with1("markers", "null"), "invalid type: null, expected a sequence"},
      {"ClipInfo", clip_with1("markers", "{}"), "invalid type: map, expected a sequence"},
      {"ClipInfo", clip_with1("markers", "[]"), kRead},
      {"ClipInfo", clip_with1("markers", R"([{"kind":"k","label":"l","offsetMs":-1}])"),
       "invalid value: integer `-1`, expected u64"},
      {"ClipInfo", clip_with1("markers", R"([{"kind":"k","label":"l","offsetMs":1.5}])"),
       "invalid type: floating point `1.5`, expected u64"},
      {"ClipInfo", clip_with1("markers", R"([["k","l",1],["k","l"]])"),
       "invalid length 2, expected struct ClipMarker with 3 elements"},
      {"ClipInfo", clip_with1("game", ""), kRead},
      {"ClipInfo", clip_with1("game", "null"), kRead},
      {"ClipInfo", clip_with1("game", R"(["desktop","Escritorio","",0])"), kRead},
      {"ClipInfo", clip_with1("game", "[]"), "invalid length 0, expected struct GameRef with 4 elements"},
      {"ClipInfo", clip_with1("trigger", R"("hotkey")"), kRead},
      {"ClipInfo", clip_with1("trigger", R"({"session":null})"), kRead},
      {"ClipInfo", clip_with1("trigger", R"("Hotkey")"), "unknown variant `Hotkey`, " + triggers},
      {"ClipInfo", clip_with1("trigger", R"("import")"), "unknown variant `import`, " + triggers},
      {"ClipInfo", clip_with1("trigger", "1"), "invalid type: integer `1`, expected string or map"},
      {"ClipInfo", clip_with1("trigger", ""), "missing field `trigger`"},
      {"ClipInfo", clip_with1("width", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {"ClipInfo", clip_with1("width", "1920.0"), "invalid type: floating point `1920.0`, expected u32"},
      {"ClipInfo", clip_with1("width", "0"), kRead},
      {"ClipInfo", clip_with1("fps", "59.94"), kRead},
      {"ClipInfo", clip_with1("fps", R"("60")"), R"(invalid type: string "60", expected f64)"},
      {"ClipInfo", clip_with1("createdAt", "-1"), kRead},
      {"ClipInfo", clip_with1("createdAt", "1e12"), "invalid type: floating point `1000000000000.0`, expected i64"},
      {"ClipInfo", clip_with1("durationMs", "-5"), "invalid value: integer `-5`, expected u64"},
      {"ClipInfo", clip_with1("unknown", R"({"a":[1,{"b":2}]})"), kRead},
      {"ClipInfo", clip_with1("Id", R"("x")"), kRead},
      // Faults are met in key order: audioTracks before width.
      {"ClipInfo", clip_with({{"width", "-1"}, {"audioTracks", R"("2")"}}),
       R"(invalid type: string "2", expected u32)"},
      {"ClipInfo", "[]", "invalid length 0, expected struct ClipInfo with 14 elements"},
      {"ClipInfo", R"("c1")", R"(invalid type: string "c1", expected struct ClipInfo)"},
      {"ScreenshotInfo", R"({"path":"/s/1.png","createdAt":5})", kRead},
      {"ScreenshotInfo", R"({"path":"/s/1.png","createdAt":5,"game":null})", kRead},
      {"ScreenshotInfo", R"({"path":"/s/1.png","createdAt":5,"game":{"id":"g"}})", "missing field `name`"},
      {"ScreenshotInfo", R"({"createdAt":5})", "missing field `path`"},
      {"ScreenshotInfo", R"(["/s/1.png",5,null])", kRead},
      {"ScreenshotInfo", R"(["/s/1.png",5])", "invalid length 2, expected struct ScreenshotInfo with 3 elements"},
      {"ScreenshotInfo", "true", "invalid type: boolean `true`, expected struct ScreenshotInfo"},
  });

  // The table shows only that records read, so the values are checked here. The integer 60 is
  // accepted for fps and becomes the double 60.0, whereas the integer fields refuse a floating
  // point number.
  auto clip = clip_info_from_value(*json::parse(clip_with1("fps", "60")));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->fps, 60.0);
  EXPECT_EQ(clip->path, std::filesystem::path("/v/c1.mp4"));
  EXPECT_EQ(clip->thumbnail_path, std::filesystem::path("/v/c1.jpg"));
  EXPECT_EQ(clip->game->pid, 77u);
  EXPECT_EQ(clip->trigger, ClipTrigger::Hotkey);
  ASSERT_EQ(clip->markers.size(), 1u);
  // Compares the whole marker, so a swapped kind and label would show.
  EXPECT_EQ(clip->markers[0], (ClipMarker{"kill", "Headshot", 12000}));

  // A null game has to leave the optional empty, not filled with a default GameRef.
  auto bare = clip_info_from_value(*json::parse(clip_with1("game", "null")));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->game);
}

TEST(ClipRecords, PositionalForms) {
  // The fourteen members as an array, in the order of the struct and without keys. Position alone
  // tells them apart, so the absent thumbnailPath and game still need a null in third and twelfth
  // place.
  const std::string clip14 =
      R"(["c1","/v/c1.mp4",null,1,2,1280,720,30,9,"hevc",1,null,"auto",[["kill","K",0]]])";
  // An array must have exactly as many elements as the record has fields. Too few is reported with
  // the number wanted, too many as "expected fewer elements". The 15-element row drops the closing
  // bracket of clip14 and appends ",0]". Objects are looser: an extra member is ignored, as the
  // ClipMarker row with "extra" shows. One list of markers may mix both forms.
  run_cases({
      {"ClipInfo", clip14, kRead},
      {"ClipInfo", R"(["c1","/v/c1.mp4",null,1,2,1280,720,30,9,"hevc",1,null,"auto"])",
       "invalid length 13, expected struct ClipInfo with 14 elements"},
      {"ClipInfo", clip14.substr(0, clip14.size() - 1) + ",0]", "invalid length 15, expected fewer elements in array"},
      {"ClipMarker", R"(["kill","Headshot",5])", kRead},
      {"ClipMarker", R"(["kill","Headshot"])", "invalid length 2, expected struct ClipMarker with 3 elements"},
      {"ClipMarker", R"(["kill","Headshot",5,6])", "invalid length 4, expected fewer elements in array"},
      {"ClipMarker", R"({"kind":"","label":"","offsetMs":0,"extra":[]})", kRead},
      {"ClipMarker", "null", "invalid type: null, expected struct ClipMarker"},
      {"MediaInfo", R"(["/v/a.mp4",1000,640,480,25,"vp9",0,4096])", kRead},
      {"MediaInfo", R"(["/v/a.mp4",1000,640,480,25,"vp9",0,4096,1])", "invalid length 9, expected fewer elements in array"},
      {"MediaInfo", R"(["/v/a.mp4",1000,640,480,25,"vp9",0])", "invalid length 7, expected struct MediaInfo with 8 elements"},
      {"MediaInfo", R"({"path":"/v/a.mp4","durationMs":1000,"width":640,"height":480,"fps":25,"videoCodec":"vp9","audioTracks":0})",
       "missing field `sizeBytes`"},
      {"MediaInfo", "5", "invalid type: integer `5`, expected struct MediaInfo"},
      {"Markers", "[]", kRead},
      {"Markers", R"([{"kind":"a","label":"b","offsetMs":1},["c","d",2]])", kRead},
      {"Markers", R"([{"kind":"a","label":"b","offsetMs":1},["c","d"]])",
       "invalid length 2, expected struct ClipMarker with 3 elements"},
      {"Markers", "null", "invalid type: null, expected a sequence"},
  });

  // Checks that the elements landed in the right fields: the nulls leave both optionals empty, and
  // the integer 30 in eighth place becomes a double.
  auto clip = clip_info_from_value(*json::parse(clip14));
  ASSERT_TRUE(clip);
  EXPECT_FALSE(clip->thumbnail_path);
  EXPECT_FALSE(clip->game);
  EXPECT_EQ(clip->trigger, ClipTrigger::Auto);
  EXPECT_EQ(clip->fps, 30.0);
  EXPECT_EQ(clip->markers, (std::vector<ClipMarker>{{"kill", "K", 0}}));

  auto media = media_info_from_value(*json::parse(R"(["/v/a.mp4",1000,640,480,25,"vp9",0,4096])"));
  ASSERT_TRUE(media);
  // The numbers all differ, so two fields read in the wrong order would make the records unequal.
  EXPECT_EQ(*media, (MediaInfo{"/v/a.mp4", 1000, 640, 480, 25.0, "vp9", 0, 4096}));
}

TEST(ClipRecords, RecordsReadBackAfterWriting) {
  // A record filled with values at the edge of their types and strings that need escaping. It must
  // come back equal both through text and through a json::Value.
  ClipInfo clip;
  clip.id = "0190f3a1b2c3d4e5";
  // Has quotes, a space and a letter outside ASCII, so the path must be escaped on writing and
  // restored byte for byte.
  clip.path = "/home/ana/Vídeos/TALVO Clips/clip \"1\".mp4";
  clip.created_at = -1;
  // The largest u64, 2^64 - 1. A double would round it to 2^64, so the equality below holds only
  // if integers stay integers all the way.
  clip.duration_ms = 18446744073709551615ull;
  clip.width = 4294967295u;
  // Has no exact binary form. It compares equal afterwards because the writer emits digits that
  // read back to the same double.
  clip.fps = 59.94;
  clip.video_codec = "";
  clip.game = GameRef{"desktop", "Escritorio", "", 0};
  clip.trigger = ClipTrigger::Session;
  clip.markers = {{"kill", "Doble\n", 0}, {"", "", 5}};
  auto text = json::to_text(clip);
  ASSERT_TRUE(text);
  // This way passes through the text writer and the parser.
  EXPECT_EQ(clip_info_from_value(*json::parse(*text)).value(), clip);
  // This way skips the text: the reader gets the value tree that to_value builds, so both
  // producers must agree on keys and kinds.
  EXPECT_EQ(clip_info_from_value(json::to_value(clip).value()).value(), clip);

  ScreenshotInfo shot{"/s/a.png", 42, std::nullopt};
  // Direct text keeps the order of declaration, with path before createdAt, and writes an unset
  // optional as null instead of leaving it out.
  EXPECT_EQ(json::to_text(shot).value(), R"({"path":"/s/a.png","createdAt":42,"game":null})");
  EXPECT_EQ(screenshot_info_from_value(*json::parse(json::to_text(shot).value())).value(), shot);

  // Each number is different, so the expected text would expose a swapped field. The whole fps is
  // written as 60.0, which keeps it a floating point number for whoever reads it.
  MediaInfo media{"/m.mp4", 1, 2, 3, 60.0, "av1", 4, 5};
  EXPECT_EQ(json::to_text(media).value(),
            R"({"path":"/m.mp4","durationMs":1,"width":2,"height":3,"fps":60.0,"videoCodec":"av1","audioTracks":4,"sizeBytes":5})");
  EXPECT_EQ(media_info_from_value(json::to_value(media).value()).value(), media);

  // Runs in parallel with texts: the same index must name the same trigger, and the loop bound has
  // to grow with both.
  const ClipTrigger triggers[] = {ClipTrigger::Hotkey, ClipTrigger::Auto, ClipTrigger::Manual, ClipTrigger::Session};
  const char* texts[] = {"hotkey", "auto", "manual", "session"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(clip_trigger_text(triggers[i]), texts[i]);
}

TEST(MarkersText, Writing) {
  // An empty list is still an array, which clip_markers_from_json reads back as no markers.
  EXPECT_EQ(clip_markers_to_json({}), "[]");
  EXPECT_EQ(clip_markers_to_json({{"kill", "A", 0}, {"ace", "B", 18446744073709551615ull}}),
            R"([{"kind":"kill","label":"A","offsetMs":0},{"kind":"ace","label":"B","offsetMs":18446744073709551615}])");
  // The buffer starts with some text to show that the marker is appended and what was there is
  // kept.
  std::string buf = "prefix:";
  serialize_clip_marker({"k/\x7F", "Say \"gg\"\n\xC3\xA1\b\f\r\t\x01\x1F\\", 12}, buf);
  EXPECT_EQ(buf, "prefix:{\"kind\":\"k/\x7F\",\"label\":\"Say \\\"gg\\\"\\n\xC3\xA1\\b\\f\\r\\t\\u0001\\u001f\\\\\","
                 "\"offsetMs\":12}");
}

TEST(MarkersText, Reading) {
  // Local to this test and hides the Case above. The count is compared only for texts that read.
  struct Case {
    std::string text;
    bool reads;
    std::size_t count;
  };
  // Whitespace is allowed around and inside the list, and keyed markers may have their members in
  // any order. Text after the closing bracket, a trailing comma or one bad element fails the whole
  // list, with no partial result. An unknown member such as "note" is skipped, but a known one
  // given twice is refused.
  const Case cases[] = {
      {"[]", true, 0},
      {" \t\r\n[ \n ] \n", true, 0},
      {R"([{"kind":"k","label":"l","offsetMs":1}])", true, 1},
      {R"([ { "kind" : "k" , "label" : "l" , "offsetMs" : 1 } , [ "a" , "b" , 2 ] ])", true, 2},
      {R"([{"offsetMs":1,"label":"l","kind":"k","note":{"x":[1,2]}}])", true, 1},
      {"[] x", false, 0},
      {"[]]", false, 0},
      {"", false, 0},
      {"null", false, 0},
      {"{}", false, 0},
      {R"("[]")", false, 0},
      {R"([{"kind":"k","label":"l","offsetMs":1},])", false, 0},
      {R"([{"kind":"k","label":"l","offsetMs":1}, 5])", false, 0},
      {R"([{"kind":"k","label":"l"}])", false, 0},
      {R"([{"kind":"k","label":"l","offsetMs":-1}])", false, 0},
      {R"([["k","l"]])", false, 0},
      {R"([["k","l",1,2]])", false, 0},
      {R"([{"kind":"k","label":"a","label":"b","offsetMs":1}])", false, 0},
  };
  for (const auto& c : cases) {
    auto r = clip_markers_from_json(c.text);
    // Fatal, because the branch below would otherwise look into a result of the wrong kind.
    ASSERT_EQ(r.ok(), c.reads) << c.text;
    if (r) {
      EXPECT_EQ(r->size(), c.count) << c.text;
    } else {
      // The position is promised for faults of shape as well as of syntax: "null" and "{}" are
      // well-formed JSON, yet their failures also say where. The readers that take a json::Value
      // give no position.
      EXPECT_NE(r.error().to_string().find(" at line "), std::string::npos) << r.error().to_string();
    }
  }

  // The column counts from 1 and points at the closing quote of the repeated key: the second
  // "label" takes up columns 26 to 32.
  auto dup = clip_markers_from_json(R"([{"kind":"a","label":"b","label":"c","offsetMs":1}])");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().to_string(), "duplicate field `label` at line 1 column 32");
  auto missing = clip_markers_from_json("[\n{\"kind\":\"k\",\"label\":\"l\"}]");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "missing field `offsetMs` at line 2 column 24");

  // Includes empty text, escapes and a letter outside ASCII, so writing and reading must undo each
  // other for these too.
  const std::vector<ClipMarker> markers = {{"kill", "Tiro \"limpio\"\n", 1}, {"", "ñ", 0}};
  EXPECT_EQ(clip_markers_from_json(clip_markers_to_json(markers)).value(), markers);
}

// What the library sends as stored must be what reading and writing again
// would give: the written form is recognised, every other text is not.
TEST(MarkersText, OnlyTheWrittenFormIsPassedOnAsItStands) {
  // The edit loop below picks entries 2 and 3 by index, so new lists belong at the end. Those two
  // bring the largest offset, several markers, escapes and multi-byte characters.
  const std::vector<std::vector<ClipMarker>> lists = {
      {},
      {{"kill", "Baja", 15229}},
      {{"kill", "A", 0}, {"ace", "B", 18446744073709551615ull}, {"", "", 7}},
      {{"k/\x7F", "Say \"gg\"\n\xC3\xA1\b\f\r\t\x01\x1F\\ \xF0\x9F\x8E\xAE \xE2\x80\xA8", 12}},
  };
  for (const auto& list : lists) {
    std::string text = clip_markers_to_json(list);
    EXPECT_TRUE(is_markers_text_as_written(text)) << text;
  }
  const char* others[] = {
      // Texts that read, written otherwise.
      " []", "[ ]", "[]\n", R"([{"kind":"k","label":"l","offsetMs":1} ])", R"([{"label":"l","kind":"k","offsetMs":1}])",
      R"([["k","l",1]])", R"([{"kind":"k","label":"l","offsetMs":1,"note":2}])", R"([{"kind":"\u006b","label":"l","offsetMs":1}])",
      R"([{"kind":"\u001F","label":"l","offsetMs":1}])", R"([{"kind":"\u000a","label":"l","offsetMs":1}])",
      R"([{"kind":"\/","label":"l","offsetMs":1}])", R"([{"kind":"k","label":"l","offsetMs":01}])",
      R"([{"kind":"k","label":"l","offsetMs":1.0}])", R"([{"kind":"k","label":"l","offsetMs":1e2}])",
      // Texts that do not read.
      "", "[", "[{", "[]]", "[] x", "{}", "null", R"([{"kind":"k","label":"l","offsetMs":1},])",
      R"([{"kind":"k","label":"l","offsetMs":-1}])", R"([{"kind":"k","label":"l","offsetMs":18446744073709551616}])",
      R"([{"kind":"k","label":"l","offsetMs":99999999999999999999}])", "[{\"kind\":\"\xC3\",\"label\":\"l\",\"offsetMs\":1}]",
      "[{\"kind\":\"\t\",\"label\":\"l\",\"offsetMs\":1}]", R"([{"kind":"\x","label":"l","offsetMs":1}])",
      R"([{"kind":"k","label":"l","offsetMs":}])", R"([{"kind":"k","label":"l"}])",
  };
  for (const char* text : others) EXPECT_FALSE(is_markers_text_as_written(text)) << text;

  // Every text one edit away from a written one: recognised only when
  // reading and writing it again gives the very same text.
  std::vector<std::string> near;
  // Chosen to hit the places where a small change matters: digits can overflow an offset or add a
  // leading zero, quotes and brackets break the structure, 0x1F is a bare control character, 0x80
  // is a stray UTF-8 continuation byte, and the letters alter hex escapes.
  const char edits[] = {'0', '1', '9', '"', '\\', 'u', ',', ']', '}', ' ', '\x1F', '\x80', 'a', 'F'};
  for (const auto& list : {lists[2], lists[3]}) {
    std::string written = clip_markers_to_json(list);
    // Runs one past the last character so that text can also be inserted at the end. Deleting and
    // replacing need a character at i; without their guards, substr(i + 1) would start beyond the
    // end and throw.
    for (std::size_t i = 0; i <= written.size(); ++i) {
      if (i < written.size()) near.push_back(written.substr(0, i) + written.substr(i + 1));
      for (char e : edits) {
        near.push_back(written.substr(0, i) + e + written.substr(i));
        if (i < written.size()) near.push_back(written.substr(0, i) + e + written.substr(i + 1));
      }
    }
  }
  // Counts the texts that reach the checks. Without it, a function that refused everything would
  // pass this loop untested.
  std::size_t recognised = 0;
  for (const auto& text : near) {
    // Refused texts are skipped, so the loop checks one direction: whatever is accepted must be
    // exact. One that is accepted is the last offset 7 of the second list turned into 9.
    if (!is_markers_text_as_written(text)) continue;
    ++recognised;
    auto read = clip_markers_from_json(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(clip_markers_to_json(*read), text);
  }
  EXPECT_GT(recognised, 0u);
}

TEST(MediaParams, AreObjectsAndRefusePathsThatAreNotUnicode) {
  // These go through json::Value, whose text has its keys sorted. That is why atMs comes first
  // below, although the braces give the paths first.
  EXPECT_EQ(json::to_string(probe_params_to_value({"/v/a.mp4"}).value()), R"({"path":"/v/a.mp4"})");
  EXPECT_EQ(json::to_string(thumbnail_params_to_value({"/v/a.mp4", "/t/a.jpg", 0, 480}).value()),
            R"({"atMs":0,"outPath":"/t/a.jpg","path":"/v/a.mp4","width":480})");
  EXPECT_EQ(json::to_string(trim_params_to_value({"/v/a.mp4", "/v/b.mp4", 5, 10}).value()),
            R"({"endMs":10,"outPath":"/v/b.mp4","path":"/v/a.mp4","startMs":5})");

  // The bytes 0xFF and 0xFE occur nowhere in UTF-8, yet a POSIX path can hold them. JSON text
  // cannot carry them unchanged, so building the params fails instead of sending an altered path.
  // The thumbnail case puts the bad path in the output field, the others in the input field.
  const std::filesystem::path bad(std::string("/v/\xff\xfe.mp4"));
  auto probe = probe_params_to_value({bad});
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().to_string(), "path contains invalid UTF-8 characters");
  auto thumb = thumbnail_params_to_value({"/v/a.mp4", bad, 0, 480});
  ASSERT_FALSE(thumb);
  EXPECT_EQ(thumb.error().to_string(), "path contains invalid UTF-8 characters");
  auto trim = trim_params_to_value({bad, "/v/b.mp4", 0, 1});
  ASSERT_FALSE(trim);
  EXPECT_EQ(trim.error().to_string(), "path contains invalid UTF-8 characters");
}

TEST(ClipRecords, AClipSavedLineReadsThroughTheCodec) {
  // A whole line as it would arrive, with a carriage return left at the end, which must count as
  // whitespace.
  auto m = parse_message(R"({"jsonrpc":"2.0","method":"clipSaved","params":)" + clip_with1("trigger", R"("manual")") +
                         "}\r");
  ASSERT_TRUE(m);
  // Having a method and no id makes the message a notification; std::get would throw for another
  // kind. The reference points into m, which must outlive it.
  const auto& n = std::get<Notification>(*m);
  EXPECT_EQ(n.method, "clipSaved");
  // Reading takes two steps: the codec leaves params as a plain value, and the record reader then
  // checks its members.
  auto clip = clip_info_from_value(n.params);
  ASSERT_TRUE(clip) << clip.error().to_string();
  EXPECT_EQ(clip->trigger, ClipTrigger::Manual);
  EXPECT_EQ(clip->size_bytes, 12345678u);
}

}  // namespace
}  // namespace talvo::rpc
