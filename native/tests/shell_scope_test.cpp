/*
 * Checks which files a scope lets through once folders or single files have been allowed. The
 * tests use a real directory tree with links, because the verdict depends on where a path leads
 * and not just on its spelling. Each scope test starts from a fresh tree and an empty scope, adds
 * its allowances and then asks for verdicts; a path inside an allowance with no file behind it is
 * missing, not forbidden. The last test covers the path comparison by itself.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/scope.hpp"

namespace talvo::shell {
namespace {

namespace fs = std::filesystem;
using V = FileScope::Verdict;

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together give each test a folder of its own, so tests running side
    // by side do not delete each other's files.
    root = fs::temp_directory_path() / ("scope-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "clips" / "sub");
    fs::create_directories(root / "clipsX");
    fs::create_directories(root / "outside");
    for (auto p : {"clips/a.mp4", "clips/sub/b.mp4", "clipsX/c.mp4", "outside/secret.txt", "outside/one.png",
                   "outside/two.png", "clips/with space ñ.mp4"})
      std::ofstream(root / p) << "x";
    // The three links cover a target outside the folder, a target inside it, and a second name for
    // the folder itself.
    fs::create_symlink(root / "outside" / "secret.txt", root / "clips" / "link-out.txt");
    fs::create_symlink(root / "clips" / "a.mp4", root / "clips" / "sub" / "link-in.mp4");
    fs::create_directory_symlink(root / "clips", root / "clips-alias");
  }
  void TearDown() override { fs::remove_all(root); }
  std::string at(const std::string& rel) const { return (root / rel).string(); }
  fs::path root;
  FileScope scope;
};

TEST_F(ScopeTest, EmptyScopeRefusesEverything) {
  EXPECT_EQ(scope.decide(at("clips/a.mp4")).verdict, V::Forbidden);
  EXPECT_EQ(scope.decide("/etc/passwd").verdict, V::Forbidden);
}

TEST_F(ScopeTest, FolderAllowsEverythingBelowItAndNothingElse) {
  ASSERT_TRUE(scope.allow_directory(root / "clips"));
  // Dot segments and links are resolved before comparing: clips/sub/../a.mp4 ends at clips/a.mp4
  // and passes, while clips/../outside/secret.txt ends outside. In the last case the length 2
  // keeps the null byte in the string, where a plain literal would end at it.
  struct Case {
    std::string path;
    V verdict;
  } cases[] = {
      {at("clips/a.mp4"), V::Allowed},
      {at("clips/sub/b.mp4"), V::Allowed},
      {at("clips/with space ñ.mp4"), V::Allowed},
      {at("clips/sub/../a.mp4"), V::Allowed},
      {at("clips//sub/./b.mp4"), V::Allowed},
      {at("clips/sub/link-in.mp4"), V::Allowed},       // a link that stays inside
      {at("clips/link-out.txt"), V::Forbidden},        // a link that leads out
      {at("clips/../outside/secret.txt"), V::Forbidden},
      {at("clips/../../etc/passwd"), V::Forbidden},
      {at("clipsX/c.mp4"), V::Forbidden},              // a sibling sharing the prefix
      {at("outside/secret.txt"), V::Forbidden},
      {at("clips/missing.mp4"), V::Missing},
      {at("outside/missing.mp4"), V::Forbidden},       // existence outside is not revealed
      {"clips/a.mp4", V::Forbidden},                   // relative
      {"", V::Forbidden},
      {std::string(at("clips/a.mp4")) + std::string("\0x", 2), V::Forbidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(scope.decide(c.path).verdict, c.verdict);
  }
  auto d = scope.decide(at("clips/sub/link-in.mp4"));
  // The decision returns the link's target, not the name asked for. The expected path is made
  // canonical too, so the test holds even if the temporary folder is reached through a link.
  EXPECT_EQ(d.file, fs::canonical(root / "clips" / "a.mp4"));
}

TEST_F(ScopeTest, FolderReachedThroughALinkIsAllowedUnderBothNames) {
  // Only the link is allowed here, yet the real folder's name must work as well, since both names
  // lead to the same file.
  ASSERT_TRUE(scope.allow_directory(root / "clips-alias"));
  EXPECT_EQ(scope.decide(at("clips-alias/a.mp4")).verdict, V::Allowed);
  EXPECT_EQ(scope.decide(at("clips/a.mp4")).verdict, V::Allowed);
}

TEST_F(ScopeTest, SingleFileAllowsOnlyThatFile) {
  ASSERT_TRUE(scope.allow_file(root / "outside" / "one.png"));
  EXPECT_EQ(scope.decide(at("outside/one.png")).verdict, V::Allowed);
  EXPECT_EQ(scope.decide(at("outside/two.png")).verdict, V::Forbidden);
  // A file allowance does not reach below the file, so this path is forbidden and not missing.
  EXPECT_EQ(scope.decide(at("outside/one.png/x")).verdict, V::Forbidden);
}

TEST_F(ScopeTest, FolderAllowedBeforeItExistsWorksOnceCreated) {
  ASSERT_TRUE(scope.allow_directory(root / "later" / "clips"));
  // Missing instead of forbidden shows that the allowance was kept although the folder could not
  // be resolved yet. It is not renewed after the folder appears.
  EXPECT_EQ(scope.decide(at("later/clips/new.mp4")).verdict, V::Missing);
  fs::create_directories(root / "later" / "clips");
  std::ofstream(root / "later" / "clips" / "new.mp4") << "x";
  EXPECT_EQ(scope.decide(at("later/clips/new.mp4")).verdict, V::Allowed);
}

TEST_F(ScopeTest, RelativeAllowancesAreRejected) {
  EXPECT_FALSE(scope.allow_directory("clips"));
  EXPECT_FALSE(scope.allow_file(""));
}

// The text /a/bc starts with /a/b, but its second component differs, so it is outside. A folder
// lies within itself, and a slash at its end changes nothing.
TEST(PathWithin, ComparesWholeComponents) {
  EXPECT_TRUE(path_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_within("/a/b", "/a/b"));
  EXPECT_TRUE(path_within("/a/b/c", "/a/b/"));
  EXPECT_FALSE(path_within("/a/bc", "/a/b"));
  EXPECT_FALSE(path_within("/a", "/a/b"));
  EXPECT_TRUE(path_within("/anything", "/"));
}

}  // namespace
}  // namespace talvo::shell
