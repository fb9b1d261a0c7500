// The video scan and the detection of other recorders' folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "library/import_sources.hpp"
#include "library_support.hpp"

namespace talvo::library {
namespace {

namespace fs = std::filesystem;
using libtest::TempFolder;

// Folders list their entries in no set order, so the paths are sorted before they are compared.
// The base is cut off by text alone, which leaves a link's own name in the result, as in
// "linked/x.mp4".
std::vector<std::string> relative_sorted(const std::vector<fs::path>& found, const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& p : found) out.push_back(p.lexically_relative(base).string());
  std::sort(out.begin(), out.end());
  return out;
}

// The depth counts folders entered below the start: 4 reaches "d" but not "e", and 0 reads only
// the files lying directly in the start folder.
TEST(ScanVideos, FindsFilesDownToTheDepthAndNoDeeper) {
  TempFolder t;
  t.write("root/0.mp4");
  t.write("root/a/1.mp4");
  t.write("root/a/b/2.mp4");
  t.write("root/a/b/c/3.mp4");
  t.write("root/a/b/c/d/4.mp4");
  t.write("root/a/b/c/d/e/5.mp4");
  EXPECT_EQ(relative_sorted(scan_videos(t / "root", 4), t / "root"),
            (std::vector<std::string>{"0.mp4", "a/1.mp4", "a/b/2.mp4", "a/b/c/3.mp4", "a/b/c/d/4.mp4"}));
  EXPECT_EQ(relative_sorted(scan_videos(t / "root", 0), t / "root"), std::vector<std::string>{"0.mp4"});
}

// The leading dot matters for folders and not for files, so ".hidden.mp4" counts and
// ".cache/x.mp4" does not. Our own folder is skipped at any level and in any case, but only by its
// whole name: "Talvo Clipsy" is entered.
TEST(ScanVideos, OnlyMp4NamesCountAndDotFoldersAndOurOwnClipFolderAreNotEntered) {
  TempFolder t;
  struct Case {
    const char* relative;
    bool found;
  } cases[] = {
      {"CLIP.MP4", true},
      {".mp4", true},
      {".hidden.mp4", true},
      {"mp4", false},
      {"video.mp4.part", false},
      {"video.mkv", false},
      {"Game/Clip.Mp4", true},
      {".cache/x.mp4", false},
      {"Game/.thumbnails/x.mp4", false},
      {"Talvo Clips/x.mp4", false},
      {"Game/TALVO CLIPS/x.mp4", false},
      {"Game/talvo clips/x.mp4", false},
      {"Game/Talvo Clipsy/x.mp4", true},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    // All cases share one tree and one scan, so a file wrongly found shows up in the comparison as
    // surely as one missed.
    t.write(std::string("root/") + c.relative);
    if (c.found) expected.push_back(c.relative);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(relative_sorted(scan_videos(t / "root", 4), t / "root"), expected);
}

TEST(ScanVideos, PathsAreTheFolderAsGivenJoinedWithTheNamesFound) {
  TempFolder t;
  t.write("root/Game/a.mp4");
  auto given = (t / "root").string() + "//";
  auto found = scan_videos(given, 4);
  ASSERT_EQ(found.size(), 1u);
  // Paths compare by component, so the doubled slash makes no difference here.
  EXPECT_EQ(found[0], fs::path(given) / "Game" / "a.mp4");
}

TEST(ScanVideos, LinksAreFollowedAndAMissingFolderGivesNothing) {
  TempFolder t;
  t.write("elsewhere/x.mp4");
  fs::create_directories(t / "root");
  fs::create_directory_symlink(t / "elsewhere", t / "root/linked");
  EXPECT_EQ(relative_sorted(scan_videos(t / "root", 4), t / "root"), std::vector<std::string>{"linked/x.mp4"});
  EXPECT_TRUE(scan_videos(t / "absent", 4).empty());
  // A start path that names a file, even a video, gives nothing either.
  EXPECT_TRUE(scan_videos(t / "elsewhere/x.mp4", 4).empty());
}

TEST(ScanVideos, ALinkLoopEndsAtTheDepth) {
  TempFolder t;
  t.write("root/a.mp4");
  fs::create_directory_symlink(t / "root", t / "root/again");
  // The link leads back to root, so the same file is found once at each depth from 0 to 4:
  // "a.mp4", "again/a.mp4" and so on, five paths in all.
  EXPECT_EQ(scan_videos(t / "root", 4).size(), 5u);
}

TEST(ImportSources, CandidatesFollowTheProfileFolderInOrder) {
  auto c = import_candidates(std::string("/home/u"));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].kind, "medal");
  EXPECT_EQ(c[0].path, "/home/u/Videos/Medal");
  EXPECT_EQ(c[1].kind, "shadowplay");
  EXPECT_EQ(c[1].path, "/home/u/Videos/NVIDIA");
  EXPECT_EQ(c[2].kind, "gamebar");
  EXPECT_EQ(c[2].path, "/home/u/Videos/Captures");
  // With no profile folder, or an empty one, the candidates become relative paths instead of being
  // left out.
  auto relative = import_candidates(std::nullopt);
  EXPECT_EQ(relative[0].path, "Videos/Medal");
  EXPECT_EQ(import_candidates(std::string())[2].path, "Videos/Captures");
}

// The folder for "medal" holds only an .mkv and is left out. "gamebar" counts two: one.mp4 and
// Game/two.mp4, while .cache is not entered, by the same rules as the scan.
TEST(ImportSources, AcceptsOnlyFoldersHoldingVideosAndCountsThem) {
  TempFolder home;
  home.write("Videos/Medal/a.mkv");
  home.write("Videos/NVIDIA/Game/CLIP.MP4");
  home.write("Videos/Captures/one.mp4");
  home.write("Videos/Captures/Game/two.mp4");
  home.write("Videos/Captures/.cache/three.mp4");
  auto found = find_import_sources(home.path().string());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (ImportSource{"shadowplay", home / "Videos/NVIDIA", 1}));
  EXPECT_EQ(found[1], (ImportSource{"gamebar", home / "Videos/Captures", 2}));
  // Pins the member names and their order. The path is pasted in unescaped, so the temporary
  // folder's path must hold no quote or backslash.
  EXPECT_EQ(*json::to_text(found[0]),
            R"({"kind":"shadowplay","path":")" + (home / "Videos/NVIDIA").string() + R"(","videos":1})");
}

TEST(ImportSources, EmptyOrMissingFoldersGiveNoSource) {
  TempFolder home;
  fs::create_directories(home / "Videos/Medal");
  home.write("Videos/NVIDIA");  // a file, not a folder
  EXPECT_TRUE(find_import_sources(home.path().string()).empty());
}

}  // namespace
}  // namespace talvo::library
