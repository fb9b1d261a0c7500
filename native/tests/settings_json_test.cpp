/*
 * Pins down how the settings records travel to and from JSON: the exact text written, the defaults
 * filled in on reading, the wording and position of errors, and what counts as equal. Records are
 * read along two paths, straight from text or from a parsed json::Value, and the tests hold both
 * to the same results. Writing also has two forms: text in declaration order and a value whose
 * keys come out in byte order. The tests build their own records and share just the constant
 * strings and small helpers at the top, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/app_settings.hpp"
#include "settings/clip_folder.hpp"

namespace talvo::settings {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure it
// returns an empty string, which then also fails the caller's comparison instead of reading a
// missing result.
std::string text_of(const AppSettings& s) {
  auto t = settings_to_json(s);
  EXPECT_TRUE(t.ok());
  return t.ok() ? *t : std::string();
}

// The writer appends to its argument, so starting from an empty string gives the record on its
// own.
std::string recorder_text(const RecorderSettings& r) {
  std::string out;
  EXPECT_TRUE(write_recorder_settings_json(r, out).ok());
  return out;
}

// The nested records are kept as separate pieces so that the expected text can be assembled from
// them. Keys stand in the order in which they are written, which matters because the comparison is
// byte for byte.
const std::string kDefaultHotkeys =
    R"({"saveClip":"F8","screenshot":"F7","toggleRecording":"Ctrl+Alt+F9","toggleSession":"Ctrl+Alt+F10"})";
const std::string kDefaultAudio =
    R"({"systemEnabled":true,"systemDevice":null,"systemVolume":100,"micEnabled":true,"micDevice":null,"micVolume":100})";
const std::string kDefaultAutoClip = R"({"enabled":true,"preSeconds":10,"postSeconds":3,"disabledGames":[]})";

// The folder is pasted in as it is, without JSON escaping, so it must hold no quote or backslash.
// It is a parameter because the folder differs between a recorder record on its own, where it is
// empty, and one inside the default settings.
std::string default_recorder_text(const std::string& folder) {
  return R"({"recordingEnabled":true,"clipFolder":")" + folder +
         R"(","clipSeconds":30,"bufferSeconds":60,"fps":60,"bitrateMbps":20,"maxHeight":1080,)"
         R"("recordDesktopWithoutGame":false,"hotkeys":)" +
         kDefaultHotkeys + R"(,"audio":)" + kDefaultAudio + R"(,"autoClip":)" + kDefaultAutoClip +
         R"(,"customGames":[],"disabledGames":[],"soundAlerts":true,"language":"es","autoSession":false})";
}

TEST(SettingsJson, DefaultRecordIsWrittenWholeInDeclarationOrder) {
  std::string folder = default_clip_folder().native();
  // Stops early if the home directory would need escaping. Otherwise the comparison would fail
  // because of the machine and not because of the writer.
  ASSERT_EQ(folder.find_first_of("\"\\"), std::string::npos) << "test assumes a plain HOME";
  std::string expected =
      R"({"language":"es","launchAtStartup":true,"startMinimized":false,"closeToTray":true,"notifications":true,)"
      R"("overlay":true,"overlayCorner":"topRight","discordLimitMb":10,"accent":"amber","autoUpdate":true,)"
      R"("storageLimitGb":null,"trashDays":30,"libraryFolders":[],"onboardingDone":false,"recorder":)" +
      default_recorder_text(folder) + "}";
  EXPECT_EQ(text_of(default_settings()), expected);
  EXPECT_EQ(recorder_text(default_recorder_settings()), default_recorder_text(""));
}

TEST(SettingsJson, WriterAppendsToWhatIsAlreadyThere) {
  std::string out = "prefix:";
  ASSERT_TRUE(write_settings_json(default_settings(), out).ok());
  // rfind with position 0 can match only at the very start, so it works as a starts-with check: 0
  // means that the prefix survived and the record follows it directly.
  EXPECT_EQ(out.rfind("prefix:{\"language\":\"es\"", 0), 0u);
}

// Both forms leave every field unset, so all of them fall back to their defaults. "[]" is the
// positional form with no elements, not an empty list of something else. Whitespace around the
// record is accepted.
TEST(SettingsJson, EmptyFormsReadAsTheDefaultRecord) {
  for (const char* text : {"{}", "[]", "  {}  \n", "\t[]\r\n"}) {
    SCOPED_TRACE(text);
    auto s = parse_settings(text);
    ASSERT_TRUE(s.ok()) << s.error().to_string();
    EXPECT_EQ(*s, default_settings());
  }
  for (const char* text : {"{}", "[]"}) {
    auto v = json::parse(text);
    ASSERT_TRUE(v.ok());
    auto s = settings_from_value(*v);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s, default_settings());
  }
}

// An absent recorder and an empty one differ. Absent takes the recorder from the default settings,
// with the default clip folder; "recorder":{} starts from the recorder's own defaults, where the
// folder is empty. Mixing the two up would change where clips go.
TEST(SettingsJson, RecorderMemberDefaultsToItsOwnRecordWithEmptyFolder) {
  auto with_empty = parse_settings(R"({"recorder":{}})");
  ASSERT_TRUE(with_empty.ok());
  EXPECT_EQ(with_empty->recorder, default_recorder_settings());
  EXPECT_TRUE(with_empty->recorder.clip_folder.empty());

  auto without = parse_settings(R"({"trashDays":0})");
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->recorder.clip_folder, default_clip_folder());
  // A zero that was given is kept and not mistaken for a missing value, which would have read as
  // 30.
  EXPECT_EQ(without->trash_days, 0u);

  auto fps = parse_settings(R"({"recorder":{"fps":120}})");
  ASSERT_TRUE(fps.ok());
  RecorderSettings expected = default_recorder_settings();
  expected.fps = 120;
  EXPECT_EQ(fps->recorder, expected);
}

// Reading checks types, not meaning. An unlisted language, a relative folder, a volume of 250,
// repeated games and an empty hotkey all come through as given, so code that needs them in range
// cannot count on the parser for that.
TEST(SettingsJson, ReadsValuesOutsideTheirAllowedSetsUnchanged) {
  auto s = parse_settings(
      R"({"language":"fr","storageLimitGb":0,"libraryFolders":["Videos","C:\\Games"],)"
      R"("recorder":{"clipFolder":"relative","language":"de","disabledGames":["a","a"],)"
      R"("audio":{"systemVolume":250},"hotkeys":{"saveClip":""}}})");
  ASSERT_TRUE(s.ok()) << s.error().to_string();
  EXPECT_EQ(s->language, "fr");
  // Zero stays a stored limit, distinct from the empty optional that null gives.
  EXPECT_EQ(s->storage_limit_gb, std::optional<uint32_t>(0));
  ASSERT_EQ(s->library_folders.size(), 2u);
  EXPECT_EQ(s->library_folders[0], "Videos");
  // The raw literal holds two backslashes, which JSON decodes to one. The C++ literal here also
  // stands for a single backslash.
  EXPECT_EQ(s->library_folders[1].native(), "C:\\Games");
  EXPECT_EQ(s->recorder.clip_folder, "relative");
  EXPECT_EQ(s->recorder.language, "de");
  EXPECT_EQ(s->recorder.disabled_games, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(s->recorder.audio.system_volume, 250u);
  EXPECT_EQ(s->recorder.hotkeys.save_clip, "");
  EXPECT_EQ(s->recorder.hotkeys.screenshot, "F7");
}

TEST(SettingsJson, OptionalValuesTakeNoneFromNullOrAbsence) {
  auto null_limit = parse_settings(R"({"storageLimitGb":null,"recorder":{"audio":{"systemDevice":null}}})");
  ASSERT_TRUE(null_limit.ok());
  EXPECT_EQ(null_limit->storage_limit_gb, std::nullopt);
  EXPECT_EQ(null_limit->recorder.audio.system_device, std::nullopt);
  auto device = parse_settings(R"({"recorder":{"audio":{"micDevice":""}}})");
  ASSERT_TRUE(device.ok());
  // An empty device name is still a value. It must not collapse into the unset state, and the
  // comparison below treats the two as different.
  EXPECT_EQ(device->recorder.audio.mic_device, std::optional<std::string>(""));
  EXPECT_FALSE(audio_settings_equal(device->recorder.audio, AudioSettings{}));
}

// Array elements are matched to fields by position, in declaration order: ["en"] sets language,
// and [false] sets recordingEnabled. Reordering the fields of a record would therefore change what
// such input means.
TEST(SettingsJson, ArrayFormFillsFieldsInOrderAndDefaultsTheRest) {
  auto one = parse_settings(R"(["en"])");
  ASSERT_TRUE(one.ok());
  AppSettings expected = default_settings();
  expected.language = "en";
  EXPECT_EQ(*one, expected);

  auto recorder = parse_settings(R"({"recorder":[false]})");
  ASSERT_TRUE(recorder.ok());
  RecorderSettings r = default_recorder_settings();
  r.recording_enabled = false;
  EXPECT_EQ(recorder->recorder, r);

  auto game = parse_settings(R"({"recorder":{"customGames":[["x","X","x.exe"]]}})");
  ASSERT_TRUE(game.ok());
  ASSERT_EQ(game->recorder.custom_games.size(), 1u);
  // A custom game has no defaults to fall back on, so its array must hold id, name and exe; the
  // failure table below shows two elements being refused.
  EXPECT_EQ(game->recorder.custom_games[0], (CustomGame{"x", "X", "x.exe"}));
}

// Unknown keys are passed over with everything nested inside them, and repeating one is no error,
// whereas a known key given twice fails the read. The known fields around them are still read, and
// postSeconds keeps its default of 3.
TEST(SettingsJson, UnknownKeysAreSkippedWhateverTheyHold) {
  auto s = parse_settings(
      R"({"x":[1,{"a":[]}],"x":null,"trashDays":7,"recorder":{"autoClip":{"bogus":[1,2],"preSeconds":5}}})");
  ASSERT_TRUE(s.ok()) << s.error().to_string();
  EXPECT_EQ(s->trash_days, 7u);
  EXPECT_EQ(s->recorder.auto_clip.pre_seconds, 5u);
  EXPECT_EQ(s->recorder.auto_clip.post_seconds, 3u);
}

// The second game gives its members in another order and reuses the id "a". Both entries survive
// in the list, and the writer puts the members back in the order id, name, exe.
TEST(SettingsJson, CustomGamesKeepDuplicatesAndOrder) {
  std::string text = R"({"recorder":{"customGames":[{"id":"a","name":"A","exe":"a.exe"},{"exe":"b.exe","name":"B","id":"a"}]}})";
  auto s = parse_settings(text);
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s->recorder.custom_games.size(), 2u);
  EXPECT_EQ(s->recorder.custom_games[1], (CustomGame{"a", "B", "b.exe"}));
  std::string written = text_of(*s);
  EXPECT_NE(written.find(R"("customGames":[{"id":"a","name":"A","exe":"a.exe"},{"id":"a","name":"B","exe":"b.exe"}])"),
            std::string::npos);
}

// Each case fails the whole read; the text names what the reader met.
TEST(SettingsJson, BadInputFailsTheWholeRead) {
  // Columns count from 1 and point at the last character the reader took. In
  // {"trashDays":1,"trashDays":2} the second key closes at column 26, so the duplicate is refused
  // before its value is read. The 6e1 case is refused although it equals 60, because an exponent
  // makes the number floating point, and 4294967296 is one past the largest u32.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"null", "invalid type: null, expected struct AppSettings at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct AppSettings at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected struct AppSettings at line 1 column 1"},
      {R"({"recorder":null})", "invalid type: null, expected struct RecorderSettings at line 1 column 16"},
      {R"({"recorder":"x"})", "invalid type: string \"x\", expected struct RecorderSettings at line 1 column 15"},
      {R"({"trashDays":1,"trashDays":2})", "duplicate field `trashDays` at line 1 column 26"},
      {R"({"recorder":{"maxHeight":1,"maxHeight":1}})", "duplicate field `maxHeight` at line 1 column 38"},
      {R"({"language":null})", "invalid type: null, expected a string at line 1 column 16"},
      {R"({"storageLimitGb":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 21"},
      {R"({"libraryFolders":[1]})", "invalid type: integer `1`, expected path string at line 1 column 20"},
      {R"({"recorder":{"fps":null}})", "invalid type: null, expected u32 at line 1 column 23"},
      {R"({"recorder":{"fps":60.5}})", "invalid type: floating point `60.5`, expected u32 at line 1 column 23"},
      {R"({"recorder":{"fps":6e1}})", "invalid type: floating point `60.0`, expected u32 at line 1 column 22"},
      {R"({"recorder":{"fps":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {R"({"recorder":{"fps":4294967296}})", "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {R"({"recorder":{"disabledGames":[null]}})", "invalid type: null, expected a string at line 1 column 34"},
      {R"({"recorder":{"hotkeys":{"saveClip":null}}})", "invalid type: null, expected a string at line 1 column 39"},
      {R"({"recorder":{"audio":{"systemVolume":50.5}}})", "invalid type: floating point `50.5`, expected u32 at line 1 column 41"},
      {R"({"recorder":{"customGames":[{"id":"a","name":"A"}]}})", "missing field `exe` at line 1 column 49"},
      {R"({"recorder":{"customGames":[{}]}})", "missing field `id` at line 1 column 30"},
      {R"({"recorder":{"customGames":[["a","A"]]}})",
       "invalid length 2, expected struct CustomGame with 3 elements at line 1 column 37"},
      {"[\"es\",true,false,true,true,true,\"topRight\",10,\"amber\",true,null,30,[],false,{},1]",
       "trailing characters at line 1 column 80"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = parse_settings(c.text);
    // Must be an assertion, since asking a successful result for its error makes no sense. It also
    // ends the loop, so later cases do not run once one input is wrongly accepted.
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().to_string(), c.error);
  }
}

// The recorder record has 16 fields, and the 17th element, the last true, is one too many. The
// text reader stops at the comma before it and calls the rest trailing characters.
TEST(SettingsJson, SeventeenRecorderElementsFail) {
  std::string text = "{\"recorder\":[true,\"\",30,60,60,20,1080,false,{},{},{},[],[],true,\"es\",false,true]}";
  auto s = parse_settings(text);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().to_string(), "trailing characters at line 1 column 76");
  // From a value the same excess is named by its length.
  auto value = json::parse(text);
  ASSERT_TRUE(value.ok());
  auto from_value = settings_from_value(*value);
  ASSERT_FALSE(from_value.ok());
  // A parsed value no longer knows its line and column, so the message gives the element count.
  // Code that matches on error texts has to expect both wordings.
  EXPECT_EQ(from_value.error().to_string(), "invalid length 17, expected fewer elements in array");
}

// 4294967295 is 2^32 - 1, the top of the unsigned 32-bit range. It must arrive without wrapping or
// being clamped.
TEST(SettingsJson, LargestUnsignedValueReads) {
  auto s = parse_settings(R"({"recorder":{"fps":4294967295,"audio":{"micVolume":4294967295}}})");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->recorder.fps, 4294967295u);
  EXPECT_EQ(s->recorder.audio.mic_volume, 4294967295u);
}

TEST(SettingsJson, NestingStopsAt127Levels) {
  // The outer object takes one level, so nested(127) puts 126 arrays inside it and nested(128)
  // puts 127. They sit under a key that the record does not know, which shows that skipped data
  // counts towards the limit as well.
  auto nested = [](int levels) {
    // The record itself is the first level; the rest sit in an unknown key.
    std::string inner(levels - 1, '[');
    inner += std::string(levels - 1, ']');
    return "{\"x\":" + inner + "}";
  };
  EXPECT_TRUE(parse_settings(nested(127)).ok());
  auto deep = parse_settings(nested(128));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().to_string().find("recursion limit exceeded"), std::string::npos) << deep.error().to_string();
}

// The first two texts are accepted and the last two refused, one for a string where a boolean
// belongs and one for a game without its other members. Success and the resulting record are
// compared, but not the error texts, because those differ between the two paths.
TEST(SettingsJson, FromValueMatchesFromText) {
  const char* texts[] = {
      R"({"language":"en","recorder":{"fps":90,"customGames":[{"id":"a","name":"A","exe":"a.exe"}]}})",
      R"(["es",false,true])",
      R"({"recorder":["false"]})",
      R"({"recorder":{"customGames":[{"id":"a"}]}})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto value = json::parse(text);
    ASSERT_TRUE(value.ok());
    auto from_text = parse_settings(text);
    auto from_value = settings_from_value(*value);
    ASSERT_EQ(from_text.ok(), from_value.ok());
    if (from_text.ok()) {
      EXPECT_EQ(*from_text, *from_value);
    }
  }
}

// A value lists its keys sorted by byte, unlike the text writer: autoClip comes before autoSession
// because 'C' is below 'S'. The two outputs therefore cannot be compared as strings.
TEST(SettingsJson, RecorderValueListsKeysInByteOrder) {
  auto v = recorder_settings_to_value(default_recorder_settings());
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(json::to_string(*v),
            R"({"audio":{"micDevice":null,"micEnabled":true,"micVolume":100,"systemDevice":null,"systemEnabled":true,)"
            R"("systemVolume":100},"autoClip":{"disabledGames":[],"enabled":true,"postSeconds":3,"preSeconds":10},)"
            R"("autoSession":false,"bitrateMbps":20,"bufferSeconds":60,"clipFolder":"","clipSeconds":30,)"
            R"("customGames":[],"disabledGames":[],"fps":60,"hotkeys":{"saveClip":"F8","screenshot":"F7",)"
            R"("toggleRecording":"Ctrl+Alt+F9","toggleSession":"Ctrl+Alt+F10"},"language":"es","maxHeight":1080,)"
            R"("recordDesktopWithoutGame":false,"recordingEnabled":true,"soundAlerts":true})");
  RecorderSettings r;
  r.custom_games.push_back({"i", "n", "e"});
  auto game = recorder_settings_to_value(r);
  ASSERT_TRUE(game.ok());
  // Sorting reaches the objects inside lists too, which puts exe before id and name. Reading back
  // goes by name, so the record still compares equal.
  EXPECT_EQ(json::to_string(*game->find("customGames")), R"([{"exe":"e","id":"i","name":"n"}])");
  auto back = recorder_settings_from_value(*game);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, r);
}

// The reader skips leading spaces, takes one record and stops right after its closing brace. The
// comma is left for the caller, which lets a record be read from the middle of a larger document.
TEST(SettingsJson, ReaderAtPositionReadsOneRecord) {
  json::Reader reader(R"(  {"fps":120} , rest)");
  auto r = read_recorder_settings_json(reader);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->fps, 120u);
  EXPECT_EQ(reader.peek_ws(), std::optional<char>(','));
}

TEST(SettingsJson, PathThatIsNotUtf8CannotBeWritten) {
  // These three bytes would encode U+D800, which UTF-8 forbids. A Linux path may still contain
  // them, so the writer has to report such a path rather than emit broken JSON.
  const std::string surrogate = "/home/\xED\xA0\x80x";  // an unpaired UTF-16 surrogate, as UTF-8 bytes
  AppSettings folder = default_settings();
  folder.library_folders.push_back(surrogate);
  AppSettings clip = default_settings();
  clip.recorder.clip_folder = surrogate;
  // The bad path sits in two places on purpose. The recorder is the last member written, so the
  // clip folder fails late, and even then the caller's string must hold just "kept" with no
  // half-written record after it.
  for (const AppSettings& s : {folder, clip}) {
    std::string out = "kept";
    auto written = write_settings_json(s, out);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().to_string(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(out, "kept");
  }
  auto value = recorder_settings_to_value(clip.recorder);
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().to_string(), "path contains invalid UTF-8 characters");
  std::string out;
  EXPECT_FALSE(write_recorder_settings_json(clip.recorder, out).ok());
  EXPECT_TRUE(out.empty());
}

// The values are picked to strain escaping and order: quotes, backslashes, a tab, a control
// character, letters outside ASCII, an empty hotkey, and lists with repeated entries. A slip in
// either direction would break the final comparison.
TEST(SettingsJson, WrittenRecordReadsBackEqual) {
  AppSettings s = default_settings();
  s.language = "en";
  s.storage_limit_gb = 12;
  s.library_folders = {"/a/b", "C:\\x\\ñ", "tab\there"};
  s.overlay_corner = "bottomLeft";
  s.recorder.clip_folder = "/clips/\"quoted\"\\";
  s.recorder.hotkeys.toggle_session = "";
  s.recorder.audio.system_device = "dev\u0001id";
  s.recorder.auto_clip.disabled_games = {"cs2", "lol"};
  s.recorder.custom_games = {{"g", "Gé", "g.exe"}, {"g", "G2", "g2.exe"}};
  s.recorder.disabled_games = {"x", "x"};
  auto text = settings_to_json(s);
  ASSERT_TRUE(text.ok());
  // The raw literal looks for the six characters of the escape itself, since JSON does not allow a
  // bare control character inside a string.
  EXPECT_NE(text->find(R"("dev\u0001id")"), std::string::npos);
  auto back = parse_settings(*text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, s);
  // The copy has to match in every member that equality looks at, the lists and optional values
  // set above among them.
  EXPECT_EQ(clone_settings(s), s);
}

TEST(SettingsEquality, ListsCompareInOrderAndTextsByteForByte) {
  Hotkeys h;
  Hotkeys lower = h;
  // Hotkey texts are compared without folding case, so "f8" and "F8" count as a change even if
  // both would name the same key.
  lower.save_clip = "f8";
  EXPECT_TRUE(hotkeys_equal(h, Hotkeys{}));
  EXPECT_FALSE(hotkeys_equal(h, lower));

  // The disabled games are compared as a sequence and not as a set: the same two names in another
  // order are unequal until the list is copied over.
  AutoClipSettings a, b;
  a.disabled_games = {"cs2", "lol"};
  b.disabled_games = {"lol", "cs2"};
  EXPECT_FALSE(auto_clip_settings_equal(a, b));
  b.disabled_games = a.disabled_games;
  EXPECT_TRUE(auto_clip_settings_equal(a, b));

  std::vector<CustomGame> g1{{"a", "A", "a.exe"}, {"b", "B", "b.exe"}};
  std::vector<CustomGame> g2{{"b", "B", "b.exe"}, {"a", "A", "a.exe"}};
  EXPECT_FALSE(custom_games_equal(g1, g2));
  EXPECT_TRUE(custom_games_equal(g1, g1));

  // An unset device and an empty name would look alike if the optional were flattened to a string,
  // so the comparison has to keep them apart.
  AudioSettings none, empty;
  empty.system_device = "";
  EXPECT_FALSE(audio_settings_equal(none, empty));
  EXPECT_TRUE(audio_settings_equal(none, AudioSettings{}));
}

}  // namespace
}  // namespace talvo::settings
