/*
 * Checks how settings are brought into a valid form: numbers are snapped or clamped, unknown names
 * are reset, repeated hotkeys are cleared and folder paths are filtered. A typical test takes the
 * settings from base(), spoils one field, runs them through win() and compares that field with a
 * table of expected results. win() fixes the Windows path rules and the fallback folder, so those
 * results do not depend on the host. The calls without these arguments cover the host's own rules.
 * The tests share only constants, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/normalize.hpp"

namespace talvo::settings {
namespace {

using paths::Rules;

// Differs from the folder in base(), so a test can tell a replaced clip folder from one that was
// kept.
const std::filesystem::path kFallback = "C:\\Users\\ana\\Videos\\TALVO Clips";

// The host's default folder need not be absolute under Windows rules and would then be replaced. A
// folder with a drive letter and a root keeps the base settings unchanged by win(), which the test
// for untouched fields relies on.
AppSettings base() {
  AppSettings s = default_settings();
  s.recorder.clip_folder = "C:\\Clips";
  return s;
}

AppSettings win(AppSettings s) { return normalize_settings(std::move(s), Rules::Windows, kFallback); }

// The lengths are 30, 60, 180 and 300, and the switch lies at the midpoint: 44 is nearer 30, while
// 45 is equally far from 30 and 60 and goes up. The same holds at 120 and 240.
TEST(Normalize, ClipSecondsSnapsToNearestLengthTiesGoUp) {
  struct Case { uint32_t in, out; } cases[] = {
      {0, 30}, {44, 30}, {45, 60}, {61, 60}, {119, 60}, {120, 180}, {239, 180}, {240, 300}, {4294967295u, 300}};
  for (auto [in, out] : cases) {
    SCOPED_TRACE(in);
    auto s = base();
    s.recorder.clip_seconds = in;
    EXPECT_EQ(win(s).recorder.clip_seconds, out);
  }
}

// The buffer is held between the snapped clip length and 600. With clip 61 and buffer 59 the clip
// becomes 60 and the buffer is raised to 60; measured against the raw 61 it would come out as 61.
TEST(Normalize, BufferFollowsTheSnappedClipAndIsCapped) {
  struct Case { uint32_t clip, buffer, out; } cases[] = {
      {300, 60, 300}, {30, 5000, 600}, {61, 59, 60}, {30, 30, 30}, {30, 600, 600}, {30, 601, 600}, {0, 0, 30}};
  for (auto [clip, buffer, out] : cases) {
    SCOPED_TRACE(testing::Message() << clip << "/" << buffer);
    auto s = base();
    s.recorder.clip_seconds = clip;
    s.recorder.buffer_seconds = buffer;
    EXPECT_EQ(win(s).recorder.buffer_seconds, out);
  }
}

TEST(Normalize, CaptureNumbersSnapToTheirSets) {
  struct Case { uint32_t in, out; };
  // The thresholds are not all midpoints: 41 gives 60 although 30 is nearer, and 90, halfway
  // between 60 and 120, stays at 60. Only the first element names Case; that fixes the type of the
  // list, and the other braces convert to it.
  for (auto [in, out] : {Case{0, 30}, {40, 30}, {41, 60}, {90, 60}, {91, 120}, {4294967295u, 120}}) {
    auto s = base();
    s.recorder.fps = in;
    EXPECT_EQ(win(s).recorder.fps, out) << "fps " << in;
  }
  // A plain clamp to 2 through 100, with no steps in between.
  for (auto [in, out] : {Case{0, 2}, {1, 2}, {2, 2}, {100, 100}, {101, 100}}) {
    auto s = base();
    s.recorder.bitrate_mbps = in;
    EXPECT_EQ(win(s).recorder.bitrate_mbps, out) << "bitrate " << in;
  }
  // Each threshold itself belongs to the lower height: 900, halfway between 720 and 1080, gives
  // 720, and 901 gives 1080. The first threshold is 540, not the midpoint 600.
  for (auto [in, out] : {Case{0, 480}, {540, 480}, {541, 720}, {900, 720}, {901, 1080}, {1260, 1080},
                         {1261, 1440}, {1800, 1440}, {1801, 2160}}) {
    auto s = base();
    s.recorder.max_height = in;
    EXPECT_EQ(win(s).recorder.max_height, out) << "height " << in;
  }
  // Zero is a valid volume and must survive; only values above 200 are cut.
  for (auto [in, out] : {Case{0, 0}, {200, 200}, {201, 200}, {4294967295u, 200}}) {
    auto s = base();
    s.recorder.audio.system_volume = in;
    s.recorder.audio.mic_volume = in;
    auto n = win(s);
    EXPECT_EQ(n.recorder.audio.system_volume, out) << "volume " << in;
    EXPECT_EQ(n.recorder.audio.mic_volume, out) << "volume " << in;
  }
  for (auto [in, out] : {Case{0, 1}, {1, 1}, {365, 365}, {366, 365}}) {
    auto s = base();
    s.trash_days = in;
    EXPECT_EQ(win(s).trash_days, out) << "trash " << in;
  }
  // Goes down to the largest of 10, 50 and 500 that fits, so 499 gives 50 and not the nearer 500.
  // Below 10 there is no smaller step, and the result is 10.
  for (auto [in, out] : {Case{0, 10}, {10, 10}, {49, 10}, {50, 50}, {100, 50}, {499, 50}, {500, 500}, {10000, 500}}) {
    auto s = base();
    s.discord_limit_mb = in;
    EXPECT_EQ(win(s).discord_limit_mb, out) << "discord " << in;
  }
}

// The first holder of a key keeps its text as typed, and later ones become empty. Empty entries
// mean no key, so they do not count as repeats of each other.
TEST(Normalize, LaterDuplicateHotkeysAreCleared) {
  struct Case { std::vector<std::string> in, out; } cases[] = {
      {{"F8", "f8", "F8", ""}, {"F8", "", "", ""}},
      {{"", "Ctrl+F1", "ctrl + f1", "Ctrl+F2"}, {"", "Ctrl+F1", "", "Ctrl+F2"}},
      {{"", "", "", ""}, {"", "", "", ""}},
      {{"F8", "F7", "Ctrl+Alt+F9", "Ctrl+Alt+F10"}, {"F8", "F7", "Ctrl+Alt+F9", "Ctrl+Alt+F10"}},
      // Only U+0020 is ignored; a tab keeps the keys apart.
      {{"Ctrl+F1", "Ctrl+\tF1", "", ""}, {"Ctrl+F1", "Ctrl+\tF1", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in[0] + "|" + c.in[1] + "|" + c.in[2] + "|" + c.in[3]);
    auto s = base();
    // Filled by position but read back by name below, so this also pins the order of the fields,
    // which decides who counts as first.
    s.recorder.hotkeys = {c.in[0], c.in[1], c.in[2], c.in[3]};
    auto h = win(s).recorder.hotkeys;
    EXPECT_EQ((std::vector<std::string>{h.save_clip, h.screenshot, h.toggle_recording, h.toggle_session}), c.out);
  }
}

// The key is only for comparing. Lowercasing covers letters outside ASCII and may make the text
// longer, so a result cannot be assumed to fit the input's size.
TEST(Normalize, HotkeyKeyLowersFullyAndDropsSpaces) {
  EXPECT_EQ(hotkey_compare_key("Ctrl + Alt + F9"), "ctrl+alt+f9");
  EXPECT_EQ(hotkey_compare_key("Ctrl+Alt+F9"), hotkey_compare_key("ctrl+alt+f9"));
  EXPECT_EQ(hotkey_compare_key("\xC3\x89"), "\xC3\xA9");               // É
  EXPECT_EQ(hotkey_compare_key("\xC4\xB0"), "i\xCC\x87");              // İ: two characters
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(hotkey_compare_key("a\xC2\xA0" "b"), "a\xC2\xA0" "b");  // no-break space stays
}

TEST(Normalize, LanguageIsEnglishOnlyForExactlyEnAndReachesTheRecorder) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"en", "en"}, {"es", "es"}, {"EN", "es"}, {"en-US", "es"}, {"", "es"}, {"fr", "es"}};
  for (auto [in, out] : cases) {
    SCOPED_TRACE(in);
    auto s = base();
    s.language = in;
    // A value that is neither valid result, so the check below passes only if the top-level
    // language was copied over it.
    s.recorder.language = "de";
    auto n = win(s);
    EXPECT_EQ(n.language, out);
    EXPECT_EQ(n.recorder.language, out);
  }
}

// Names match by exact case: "Amber" would end as amber either way, but "TopRight" and "red" show
// that unknown text falls back to the default.
TEST(Normalize, CornerAndAccentResetUnknownNames) {
  struct Case { const char* in; const char* out; };
  for (auto [in, out] : {Case{"TopRight", "topRight"}, {"bottomLeft", "bottomLeft"}, {"topLeft", "topLeft"},
                         {"bottomRight", "bottomRight"}, {"", "topRight"}}) {
    auto s = base();
    s.overlay_corner = in;
    EXPECT_EQ(win(s).overlay_corner, out) << in;
  }
  for (auto [in, out] : {Case{"Amber", "amber"}, {"", "amber"}, {"violet", "violet"}, {"cyan", "cyan"},
                         {"red", "amber"}}) {
    auto s = base();
    s.accent = in;
    EXPECT_EQ(win(s).accent, out) << in;
  }
}

TEST(Normalize, ClipFolderMustBeAbsolute) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"", kFallback.c_str()},
      {"Videos", kFallback.c_str()},
      {"C:Videos", kFallback.c_str()},
      {"\\Clips", kFallback.c_str()},
      {"\\\\server\\share\\clips", "\\\\server\\share\\clips"},
      {"D:/clips", "D:/clips"},
      {"\\\\?\\D:\\clips", "\\\\?\\D:\\clips"},
  };
  for (auto [in, out] : cases) {
    SCOPED_TRACE(in);
    auto s = base();
    s.recorder.clip_folder = in;
    // Compares the stored text, so a kept path must also keep its separators: "D:/clips" may not
    // turn into backslashes.
    EXPECT_EQ(win(s).recorder.clip_folder.native(), out);
  }
  // The short form takes its fallback from the host's defaults, so a relative folder must end up
  // as the default one.
  auto host = default_settings();
  host.recorder.clip_folder = "relative";
  EXPECT_EQ(normalize_settings(host).recorder.clip_folder, default_settings().recorder.clip_folder);
}

TEST(Normalize, LibraryFoldersDropRelativePathsAndCaseRepeats) {
  std::vector<std::filesystem::path> folders{"C:\\Games", "D:\\Vids", "c:\\games", "Videos", "\\Clips", "D:\\vids\\"};
  // "c:\games" repeats the first entry, "Videos" is relative, and "\Clips" lacks a drive.
  // "D:\vids\" stays, because its trailing separator makes it a different text from "D:\Vids".
  dedupe_library_folders(folders, Rules::Windows);
  EXPECT_EQ(folders, (std::vector<std::filesystem::path>{"C:\\Games", "D:\\Vids", "D:\\vids\\"}));

  // Whole texts only: another separator is another entry; case folds fully.
  std::vector<std::filesystem::path> other{"C:\\A\\\xC3\x89t\xC3\xA9", "c:\\a\\\xC3\xA9T\xC3\x89", "C:/A/\xC3\x89t\xC3\xA9"};
  dedupe_library_folders(other, Rules::Windows);
  EXPECT_EQ(other.size(), 2u);

  // Ill-formed bytes compare as U+FFFD.
  std::vector<std::filesystem::path> bytes{"/m/\xFF", "/m/\xFE", "/m/x"};
  dedupe_library_folders(bytes, Rules::Posix);
  EXPECT_EQ(bytes, (std::vector<std::filesystem::path>{"/m/\xFF", "/m/x"}));

  // Case is folded under POSIX rules too, so "/HOME/A" counts as a repeat of "/home/a".
  std::vector<std::filesystem::path> posix{"/home/a", "relative", "/HOME/A", "/home/a/"};
  dedupe_library_folders(posix, Rules::Posix);
  EXPECT_EQ(posix, (std::vector<std::filesystem::path>{"/home/a", "/home/a/"}));
}

TEST(Normalize, LeavesTheRestUntouchedAndIsIdempotent) {
  AppSettings s = base();
  s.launch_at_startup = false;
  s.start_minimized = true;
  s.close_to_tray = false;
  s.notifications = false;
  s.overlay = false;
  s.auto_update = false;
  s.storage_limit_gb = 0;
  s.onboarding_done = true;
  s.recorder.recording_enabled = false;
  s.recorder.record_desktop_without_game = true;
  s.recorder.sound_alerts = false;
  s.recorder.auto_session = true;
  // Unlike the library folders, repeats in this list and in the custom games are kept.
  s.recorder.disabled_games = {"b", "a", "b"};
  s.recorder.custom_games = {{"x", "X", "x.exe"}, {"x", "X", "x.exe"}};
  s.recorder.auto_clip = {false, 999, 999, {"z"}};
  s.recorder.audio.system_enabled = false;
  s.recorder.audio.mic_device = "";
  AppSettings n = win(s);
  EXPECT_EQ(n, s);

  // Several repairs at once, some depending on each other: clip 100 snaps to 60, and the buffer of
  // 1 then rises to 60. A second pass must find nothing left to change.
  AppSettings messy = base();
  messy.recorder.clip_seconds = 100;
  messy.recorder.buffer_seconds = 1;
  messy.recorder.fps = 1000;
  messy.recorder.hotkeys.screenshot = "f8";
  messy.language = "EN";
  messy.library_folders = {"c:\\a", "C:\\A", "x"};
  messy.recorder.clip_folder = "";
  AppSettings once = win(messy);
  EXPECT_EQ(win(once), once);
  EXPECT_EQ(normalize_settings(normalize_settings(messy)), normalize_settings(messy));
}

}  // namespace
}  // namespace talvo::settings
