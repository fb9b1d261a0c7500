// Pure rules of the editor's native side: file names of exports and share
// copies, the stale work-file sweep, request-header numbers, share keys, the
// figures and title of an exported clip, and the picker's filters.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "editor/export_files.hpp"
#include "editor/export_names.hpp"
#include "editor/media_access.hpp"
#include "editor/share_copies.hpp"
#include "library_support.hpp"

namespace editor = talvo::editor;
using talvo::libtest::TempFolder;

// These tests call the editor's rules directly, with no command surface or fixture, mostly as
// tables of input and expected result. The naming rules build on each other: a title becomes a
// stem, the stem and a number become a file name, and ".part" added to that names the work file.
// Only the tests for free names and for the sweep touch the disk, each in its own temporary
// folder. They share no state, so they can run in any order.
TEST(ExportNames, StemsAreSafeShortAndNeverDeviceNames) {
  // Forbidden and control characters count as spaces, runs of white space shrink to one, and
  // spaces and dots are trimmed from the ends: "  Mi   partida  .." becomes "Mi partida". If
  // nothing is left, the stem is "TALVO". A device name is recognised in any case by the part
  // before the dot, and the underscore goes at the very end, as in "CON.mp4_". COM needs exactly
  // one digit to count, so "COM" and "COM10" pass unchanged.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "TALVO"},
      {". . ..", "TALVO"},
      {"<>:\"/\\|?*", "TALVO"},
      {"a<b>c", "a b c"},
      {"  Mi   partida  ..", "Mi partida"},
      {"Mi\tpartida\n", "Mi partida"},
      {"Tab\x7f" "del", "Tab del"},
      {"x\xC2\x85y", "x y"},  // U+0085 is a control character and white space
      {"con", "con_"},
      {"CON.mp4", "CON.mp4_"},
      {"Lpt1.final", "Lpt1.final_"},
      {"aux", "aux_"},
      {"COM", "COM"},
      {"COM10", "COM10"},
      {"com0", "com0_"},
      {"Partida épica", "Partida épica"},
      {"\xE3\x80\x80wide\xE3\x80\x80space", "wide space"},  // ideographic space is white space
      // Bidirectional controls never reach a file name: "clip<RLO>gnp.exe"
      // would list as "clipexe.png".
      {"clip\xE2\x80\xAEgnp.exe", "clipgnp.exe"},
      {"\xE2\x80\xAE" "4pm.exe", "4pm.exe"},
      {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x80\x8F\xD8\x9C", "TALVO"},  // U+202A U+2066 U+200F U+061C
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(editor::export_file_stem(c.in), c.out);
  }
}

TEST(ExportNames, LongNamesAreCutToAHundredCharacters) {
  std::string name;
  // "é" takes two bytes in UTF-8, so the 150 characters are 300 bytes. The cut must count
  // characters: counting bytes would leave only 50 of them.
  for (int i = 0; i < 150; ++i) name += "é";
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "é";
  EXPECT_EQ(editor::export_file_stem(name), expected);
  // A cut that ends in a space loses it again.
  EXPECT_EQ(editor::export_file_stem(std::string(99, 'a') + " b"), std::string(99, 'a'));
}

TEST(ExportNames, NumberedNamesAndWorkFiles) {
  // Number 1 adds no suffix; numbering shows from 2 on.
  EXPECT_EQ(editor::export_file_name("Clip", 1), "Clip.mp4");
  EXPECT_EQ(editor::export_file_name("Clip", 2), "Clip (2).mp4");
  EXPECT_EQ(editor::part_path("/a/Clip.mp4"), "/a/Clip.mp4.part");
  // The suffix is appended to the path as text, so a path without a file name still gets one.
  EXPECT_EQ(editor::part_path("/a/"), "/a/.part");

  TempFolder dir;
  EXPECT_EQ(editor::unique_export_path(dir.path(), "Clip", 1), dir / "Clip.mp4");
  dir.write("Clip.mp4");
  EXPECT_EQ(editor::unique_export_path(dir.path(), "Clip", 1), dir / "Clip (2).mp4");
  // Only the work file of number 2 exists, yet that name counts as taken. Otherwise a second
  // export could choose the name of one still being written.
  dir.write("Clip (2).mp4.part");
  EXPECT_EQ(editor::unique_export_path(dir.path(), "Clip", 1), dir / "Clip (3).mp4");
}

TEST(ExportNames, SweepDeletesOnlyOldExportWorkFiles) {
  using namespace std::chrono_literals;
  TempFolder dir;
  // The same moment dates the files and is handed to the sweep, so the ages are exact however
  // slowly the test runs.
  auto now = std::filesystem::file_time_type::clock::now();
  // The age limit lies between 23 and 25 hours. The ending must be ".mp4.part" in lower case, so
  // other spellings, other formats and finished videos stay however old they are. A time in the
  // future counts as not old.
  struct Case {
    std::string name;
    std::filesystem::file_time_type written;
    bool survives;
  } cases[] = {
      {"recent.mp4.part", now - 23h, true},
      {"old.mp4.part", now - 25h, false},
      {"OLD.MP4.PART", now - 25h, true},
      {"old.mkv.part", now - 25h, true},
      {"old.mp4", now - 25h, true},
      {"future.mp4.part", now + 48h, true},
  };
  for (const auto& c : cases) {
    auto p = dir.write(c.name);
    // The date is set after writing because the write itself stamps the file with the present
    // time.
    std::filesystem::last_write_time(p, c.written);
  }
  editor::sweep_stale_parts(dir.path(), now);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(dir / c.name), c.survives);
  }
  editor::sweep_stale_parts(dir / "missing", now);  // nothing to list: nothing happens
}

TEST(ExportHeaders, OnlyPlainDecimalNumbersAreRead) {
  // One leading plus and leading zeros are accepted. The largest 64-bit value passes, and one more
  // gives no value instead of wrapping to 0. Spaces are not trimmed, on either side.
  struct Case {
    std::string text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"5", 5},
      {"+5", 5},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5\t", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(editor::parse_header_number(c.text), c.value);
  }
}

TEST(ShareKeys, OnlyShortAsciiWordCharacters) {
  // The key becomes a folder name, so dots and both slashes are refused outright, which also rules
  // out "..". The longest key has 96 characters.
  struct Case {
    std::string key;
    bool valid;
  } cases[] = {
      {"abc-DEF_123", true},
      {std::string(96, 'k'), true},
      {std::string(97, 'k'), false},
      {"", false},
      {"a.b", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"a b", false},
      {"cl\xC3\xADp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(editor::valid_share_key(c.key), c.valid);
  }
}

TEST(ExportClip, FiguresComeFromTheProbeWhenItHasALength) {
  // The two sources differ in every figure, so each result shows which one it came from.
  editor::ExportMeta meta;
  meta.duration_ms = 9000;
  meta.width = 1280;
  meta.height = 720;
  meta.fps = 30;
  meta.audio_tracks = 1;
  talvo::rpc::MediaInfo probe;
  probe.duration_ms = 9040;
  probe.width = 1920;
  probe.height = 1080;
  probe.fps = 60;
  probe.audio_tracks = 0;

  auto from_probe = editor::export_figures(meta, probe);
  EXPECT_EQ(from_probe.duration_ms, 9040u);
  EXPECT_EQ(from_probe.width, 1920u);
  EXPECT_EQ(from_probe.fps, 60);
  EXPECT_EQ(from_probe.audio_tracks, 1u);  // the page knows it wrote audio

  // With 1 track from the page, a probe count of 0 gave 1 and a count of 2 gives 2: the larger one
  // wins.
  probe.audio_tracks = 2;
  EXPECT_EQ(editor::export_figures(meta, probe).audio_tracks, 2u);

  // A length of 0 discards the whole probe and not just its length. Its width is still 1920 here,
  // but the answer is 1280 from the page.
  probe.duration_ms = 0;
  auto from_meta = editor::export_figures(meta, probe);
  EXPECT_EQ(from_meta.duration_ms, 9000u);
  EXPECT_EQ(from_meta.width, 1280u);
  EXPECT_EQ(from_meta.height, 720u);
  EXPECT_EQ(from_meta.fps, 30);
  EXPECT_EQ(editor::export_figures(meta, std::nullopt).duration_ms, 9000u);
}

TEST(ExportClip, TitlesAreTrimmedAndCut) {
  // A blank title gives no value, unlike a blank file stem, which falls back to "TALVO".
  EXPECT_EQ(editor::export_title("   "), std::nullopt);
  EXPECT_EQ(editor::export_title(""), std::nullopt);
  EXPECT_EQ(editor::export_title("  Mi partida \n"), "Mi partida");
  std::string long_title;
  for (int i = 0; i < 130; ++i) long_title += "ñ";
  // The limit is 120 characters, and "ñ" takes two bytes, hence 240 bytes.
  EXPECT_EQ(editor::export_title(long_title)->size(), 120u * 2);
}

TEST(PickDialog, FiltersFollowTheKindExactly) {
  auto names = [](const talvo::platform::OpenDialogOptions& o) {
    std::vector<std::string> out;
    for (const auto& f : o.filters) out.push_back(f.name);
    return out;
  };
  auto video = editor::pick_dialog_options("video", "en");
  EXPECT_TRUE(video.multiple);
  EXPECT_FALSE(video.directory);
  EXPECT_EQ(video.title, "Add files to the project");
  EXPECT_EQ(names(video), std::vector<std::string>{"Video"});
  // Extensions are given without a dot, and their order matters to the combined filter checked
  // below.
  EXPECT_EQ(video.filters[0].extensions, (std::vector<std::string>{"mp4", "m4v", "mov", "mkv", "webm"}));

  auto audio = editor::pick_dialog_options("audio", "es");
  EXPECT_EQ(audio.title, "Añadir archivos al proyecto");
  EXPECT_EQ(names(audio), std::vector<std::string>{"Música y efectos de sonido"});
  EXPECT_EQ(audio.filters[0].extensions.size(), 8u);

  EXPECT_EQ(names(editor::pick_dialog_options("image", "en")), std::vector<std::string>{"Images"});

  // The kind is compared exactly, so "Video" with a capital is as unknown as an empty text, and
  // both get the full set meant for "any".
  for (std::string kind : {"any", "Video", ""}) {
    SCOPED_TRACE(kind);
    auto all = editor::pick_dialog_options(kind, "en");
    EXPECT_EQ(names(all), (std::vector<std::string>{"Video, audio and images", "Video", "Music and sound effects",
                                                    "Images"}));
    // The combined filter joins the 5 video extensions, the 8 audio ones and 4 for images, in that
    // order. Index 5 is therefore the first audio extension. The size is asserted first so that
    // the indexing below stays in range.
    ASSERT_EQ(all.filters[0].extensions.size(), 17u);
    EXPECT_EQ(all.filters[0].extensions.front(), "mp4");
    EXPECT_EQ(all.filters[0].extensions[5], "mp3");
    EXPECT_EQ(all.filters[0].extensions.back(), "webp");
  }
}
