/*
 * Checks small helpers that build values from simple inputs: accent colours, the default clip
 * folder, random hex text and ids. The pure functions are compared with tables, and the random
 * ones are checked for length, alphabet and repeats. The only process-wide state touched is the
 * HOME variable, which its test puts back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "settings/accent.hpp"
#include "settings/clip_folder.hpp"
#include "util/id.hpp"
#include "util/random.hpp"

namespace talvo {
namespace {

// Also true for an empty string, so callers check the length separately.
bool lower_hex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(Accent, KnownNamesGiveTheirColoursOthersAmber) {
  struct Case { const char* name; const char* colour; } cases[] = {
      {"amber", "#ffb86b"}, {"blue", "#6cb8ff"}, {"cyan", "#5fe0e6"}, {"green", "#6fdc9a"},
      {"pink", "#ff8fc8"},  {"violet", "#b49cff"}, {"Violet", "#ffb86b"}, {"red", "#ffb86b"}, {"", "#ffb86b"}};
  for (auto [name, colour] : cases) EXPECT_EQ(settings::accent_color(name), colour) << name;
}

TEST(DefaultClipFolder, JoinsVideosAndTheFolderName) {
  using paths::Rules;
  // An unset profile and an empty one differ: unset falls back to the root, while empty gives a
  // relative path. A trailing separator is not doubled.
  struct Case { std::optional<std::string> profile; Rules rules; const char* out; } cases[] = {
      {std::nullopt, Rules::Windows, "C:\\Videos\\TALVO Clips"},
      {"C:\\Users\\ana", Rules::Windows, "C:\\Users\\ana\\Videos\\TALVO Clips"},
      {"C:\\Users\\ana\\", Rules::Windows, "C:\\Users\\ana\\Videos\\TALVO Clips"},
      {"", Rules::Windows, "Videos\\TALVO Clips"},
      {"/home/ana", Rules::Posix, "/home/ana/Videos/TALVO Clips"},
      {"/home/ana/", Rules::Posix, "/home/ana/Videos/TALVO Clips"},
      {std::nullopt, Rules::Posix, "/Videos/TALVO Clips"},
      {"", Rules::Posix, "Videos/TALVO Clips"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile.value_or("<unset>"));
    EXPECT_EQ(settings::default_clip_folder_for(c.profile, c.rules), c.out);
  }
}

TEST(DefaultClipFolder, HostFolderComesFromHome) {
  const char* old = std::getenv("HOME");
  // Copied into a string because changing the variable can invalidate the pointer that getenv
  // returned.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(settings::default_clip_folder(), "/home/someone/Videos/TALVO Clips");
  // Restored after a non-fatal check, so this runs even when the comparison fails.
  if (saved) ::setenv("HOME", saved->c_str(), 1);
  else ::unsetenv("HOME");
}

TEST(RandomHex, GivesTwoLowercaseDigitsPerByte) {
  EXPECT_EQ(random_hex(0), "");
  for (std::size_t n : {1u, 4u, 8u, 32u}) {
    std::string s = random_hex(n);
    EXPECT_EQ(s.size(), 2 * n);
    EXPECT_TRUE(lower_hex(s)) << s;
  }
  // 128 random bits repeating would mean the source is broken.
  EXPECT_NE(random_hex(16), random_hex(16));
}

// The id is 13 hex digits of time followed by the random text, so with 8 random digits it has 21
// characters. Fixed width makes ids sort by time as plain text.
TEST(Ids, TimePartIsZeroPaddedMillisecondsThenRandomPart) {
  using namespace std::chrono;
  sys_time<milliseconds> new_year = sys_days{year{2026} / January / 1};
  // This instant is 1767225600000 ms after the epoch, or 19b76daa800 in hex: 11 digits, padded
  // with two zeros to 13.
  EXPECT_EQ(make_id(new_year, "0a1b2c3d"), "0019b76daa8000a1b2c3d");
  // A time before the epoch counts as zero, as a negative number has no place in the fixed-width
  // part.
  EXPECT_EQ(make_id(system_clock::time_point{} - hours(1), "00000000"), "000000000000000000000");
  // Sub-millisecond parts are dropped, not rounded.
  EXPECT_EQ(make_id(time_point_cast<system_clock::duration>(new_year) + microseconds(999), "").substr(0, 13),
            "0019b76daa800");
}

TEST(Ids, NewIdsAreTwentyOneLowercaseHexCharacters) {
  std::set<std::string> seen;
  // Ids made this quickly can share a millisecond, so their difference then rests on the random
  // part alone.
  for (int i = 0; i < 50; ++i) {
    std::string id = new_id();
    EXPECT_EQ(id.size(), 21u);
    EXPECT_TRUE(lower_hex(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace talvo
