/*
 * Checks path handling that works on text alone, with Windows or POSIX rules chosen by an
 * argument, so both sets can be tested on one machine. The tests go through tables of literal
 * paths, most of them comparing a path as a root plus a list of components rather than as raw
 * characters. Equality, nesting and ordering share that view, and the sort keys are checked
 * against all three, so a change to how a path is split shows up in several tests at once.
 */
#include <gtest/gtest.h>

#include "util/paths.hpp"

namespace talvo::paths {
namespace {

// A drive needs a letter, a colon and a separator: "C:Videos" depends on the drive's current
// folder, and "\Clips" on the current drive. A network path needs both a server and a share name,
// so "\\server\" isn't enough, while the "\\?\" and "\\.\" forms with something after them count
// as absolute.
TEST(Paths, AbsoluteUnderWindowsRules) {
  struct Case { const char* path; bool absolute; } cases[] = {
      {"C:\\Games", true},      {"c:/games", true},        {"C:\\", true},
      {"C:", false},            {"C:Videos", false},       {"\\Clips", false},
      {"/Clips", false},        {"Videos", false},         {"", false},
      {"\\\\server\\share", true}, {"//server/share/x", true}, {"\\\\server", false},
      {"\\\\server\\", false},  {"\\\\.\\COM1", true},     {"//./pipe/x", true},
      {"\\\\?\\C:\\x", true},   {"\\\\?\\UNC\\s\\h", true}, {"\\\\?\\anything", true},
      {"1:\\x", false},         {"\\\\", false},
  };
  for (auto [path, absolute] : cases) EXPECT_EQ(is_absolute(path, Rules::Windows), absolute) << path;
}

// Only the leading slash counts here, so a Windows drive path is relative.
TEST(Paths, AbsoluteUnderPosixRules) {
  struct Case { const char* path; bool absolute; } cases[] = {
      {"/home/a", true}, {"//x", true}, {"/", true}, {"home", false}, {"", false}, {"C:\\Games", false}, {"./a", false}};
  for (auto [path, absolute] : cases) EXPECT_EQ(is_absolute(path, Rules::Posix), absolute) << path;
}

// Repeated and trailing separators and "." parts don't matter, and the drive letter ignores case.
// Other names, server names included, are compared exactly. ".." is kept as a component, so
// "C:\a\..\b" differs from "C:\b". After "\\?\" a forward slash is an ordinary character, not a
// separator.
TEST(Paths, EqualityIsComponentWise) {
  struct Case { const char* a; const char* b; bool equal; } win[] = {
      {"C:\\a\\b", "c:/a/b", true},
      {"C:\\a\\\\b\\", "C:\\a\\.\\b", true},
      {"C:\\a\\B", "C:\\a\\b", false},
      {"C:\\a\\..\\b", "C:\\b", false},
      {"C:a", "C:\\a", false},
      {"\\\\srv\\share\\x", "//srv/share/x", true},
      {"\\\\srv\\share", "\\\\srv\\share\\", true},
      {"\\\\SRV\\share", "\\\\srv\\share", false},
      {"\\\\?\\C:\\a", "\\\\?\\c:\\a", true},
      {"\\\\?\\C:\\a/b", "\\\\?\\C:\\a\\b", false},
      {"D:\\x", "C:\\x", false},
  };
  for (auto [a, b, equal] : win) EXPECT_EQ(same_path(a, b, Rules::Windows), equal) << a << " vs " << b;
  // A backslash is part of a name under these rules, so "/a\b" has one component and "/a/b" has
  // two.
  struct Case posix[] = {
      {"/a/b", "/a//b/", true}, {"/a/./b", "/a/b", true}, {"/a/b", "/A/b", false}, {"a/b", "/a/b", false},
      {"/a\\b", "/a/b", false}};
  for (auto [a, b, equal] : posix) EXPECT_EQ(same_path(a, b, Rules::Posix), equal) << a << " vs " << b;
}

// A folder lies under itself. Whole components must match, so "C:\ClipsMore" isn't inside
// "C:\Clips" although the text begins the same. Case counts except in the drive letter.
TEST(Paths, LiesUnderIsALeadingComponentMatch) {
  struct Case { const char* path; const char* folder; bool under; } win[] = {
      {"C:\\Clips\\a.mp4", "C:\\Clips", true},
      {"c:/clips/x/a.mp4", "C:\\clips\\", true},
      {"C:\\Clips", "C:\\Clips", true},
      {"C:\\ClipsMore\\a.mp4", "C:\\Clips", false},
      {"C:\\clips\\a.mp4", "C:\\Clips", false},
      {"C:\\Clips", "C:\\Clips\\a", false},
      {"D:\\Clips\\a", "C:\\Clips", false},
      {"\\\\s\\h\\a", "\\\\s\\h", true},
  };
  for (auto [path, folder, under] : win)
    EXPECT_EQ(lies_under(path, folder, Rules::Windows), under) << path << " under " << folder;
  struct Case posix[] = {{"/v/a.mp4", "/v", true}, {"/v", "/v/", true}, {"/vv/a", "/v", false}, {"/v/a", "/", true}};
  for (auto [path, folder, under] : posix)
    EXPECT_EQ(lies_under(path, folder, Rules::Posix), under) << path << " under " << folder;
}

TEST(Paths, OrderingIsByComponent) {
  EXPECT_TRUE(compare_paths("/a/b", "/a-b", Rules::Posix) < 0);  // "a" < "a-b" although '/' > '-'
  // When one path is the start of the other, the shorter one sorts first.
  EXPECT_TRUE(compare_paths("/a", "/a/b", Rules::Posix) < 0);
  EXPECT_TRUE(compare_paths("c:\\x", "C:/x", Rules::Windows) == 0);
  EXPECT_TRUE(compare_paths("a", "/a", Rules::Posix) > 0);  // a root sorts before a name
}

// Keys stand in for the paths wherever many are sorted or matched: every
// pair of a mixed table must compare, match and nest as the paths do.
TEST(Paths, OrderKeysCompareAndNestAsTheirPaths) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes, where a plain literal would be cut at the first one. Names
  // with bytes 0, 1 and 2 make sure that such characters can't be mistaken for the end of a
  // component in a key.
  const std::vector<std::string> posix = {
      "/", "", "a", "/a", "/a/", "//a//b", "/a/./b", "/a/b", "/a-b", "/a/b/c", "/a/bc", "/a/b c", "/a/..",
      "/a/../b", "..", "/A/b", "/a\\b", "/\xc3\xb1/x", "/\xff", "/a\0b"s, "/a\1"s, "/a\2"s, "/a"s + "\0"s,
      "/home/u/Videos/TALVO Clips/.thumbnails/x.jpg", "/home/u/Videos/TALVO Clips/Escritorio 2024-05-01.mp4"};
  const std::vector<std::string> windows = {
      "C:\\a", "c:/a", "C:a", "C:\\a\\b", "C:\\a-b", "D:\\a", "\\\\srv\\share\\x", "//srv/share/x",
      "\\\\?\\C:\\a", "\\\\.\\pipe\\x", "a\\b", "\\a", "C:\\a\\..\\b", ""};
  // Takes each pair in both orders and each path with itself, so a one-sided comparison is caught
  // too.
  for (auto [rules, table] : {std::pair{Rules::Posix, &posix}, std::pair{Rules::Windows, &windows}})
    for (const auto& a : *table)
      for (const auto& b : *table) {
        SCOPED_TRACE(testing::PrintToString(a) + " vs " + testing::PrintToString(b));
        std::string ka = order_key(a, rules), kb = order_key(b, rules);
        EXPECT_EQ(ka <=> kb, compare_paths(a, b, rules));
        EXPECT_EQ(ka == kb, same_path(a, b, rules));
        // A plain prefix test on the keys must respect component ends: the key of "/a/bc" must not
        // start with the key of "/a/b", but that of "/a/b/c" must.
        EXPECT_EQ(ka.starts_with(kb), lies_under(a, b, rules));
      }
}

// A null in the table means no result at all, which differs from an empty one: "a" has the parent
// "", while "/" has none. The parent keeps the input's own separators, without the extra ones
// before the name. Trailing separators and "." are skipped, so "/home/a/./" has the name "a" and
// the parent "/home". A path ending in ".." has a parent but no name.
TEST(Paths, FileNameAndParentWorkOnComponents) {
  struct Case { const char* path; Rules rules; const char* name; const char* parent; } cases[] = {
      {"C:\\Clips\\Game\\a.mp4", Rules::Windows, "a.mp4", "C:\\Clips\\Game"},
      {"C:\\Clips\\Game\\", Rules::Windows, "Game", "C:\\Clips"},
      {"C:/Clips//a.mp4", Rules::Windows, "a.mp4", "C:/Clips"},
      {"C:\\a.mp4", Rules::Windows, "a.mp4", "C:\\"},
      {"C:a.mp4", Rules::Windows, "a.mp4", "C:"},
      {"C:\\", Rules::Windows, nullptr, nullptr},
      {"\\\\srv\\share\\a", Rules::Windows, "a", "\\\\srv\\share\\"},
      {"\\\\srv\\share", Rules::Windows, nullptr, nullptr},
      {"D:\\Other\\.thumbnails\\x.jpg", Rules::Windows, "x.jpg", "D:\\Other\\.thumbnails"},
      {"/home/a/b.mp4", Rules::Posix, "b.mp4", "/home/a"},
      {"/home/a/./", Rules::Posix, "a", "/home"},
      {"/a", Rules::Posix, "a", "/"},
      {"//a", Rules::Posix, "a", "/"},
      {"a", Rules::Posix, "a", ""},
      {"a/..", Rules::Posix, nullptr, "a"},
      {"/", Rules::Posix, nullptr, nullptr},
      {"", Rules::Posix, nullptr, nullptr},
      {"a\\b", Rules::Posix, "a\\b", ""},
  };
  for (auto [path, rules, name, parent_text] : cases) {
    SCOPED_TRACE(path);
    auto n = file_name(path, rules);
    auto p = parent(path, rules);
    // Tested first because a string_view can't be built from a null pointer.
    if (name) {
      EXPECT_EQ(n, std::optional<std::string_view>(name));
    } else {
      EXPECT_EQ(n, std::nullopt);
    }
    if (parent_text) {
      EXPECT_EQ(p, std::optional<std::string_view>(parent_text));
    } else {
      EXPECT_EQ(p, std::nullopt);
    }
  }
}

// No separator is added after an empty base or one that already ends in a separator. Under Windows
// rules a bare "C:" gets none either, since "C:\Videos" would turn a drive-relative path into an
// absolute one; under POSIX rules "C:" is an ordinary name.
TEST(Paths, JoinAddsOneSeparatorWhereNeeded) {
  struct Case { const char* base; const char* name; Rules rules; const char* out; } cases[] = {
      {"C:\\Users\\ana", "Videos", Rules::Windows, "C:\\Users\\ana\\Videos"},
      {"C:\\Users\\ana\\", "Videos", Rules::Windows, "C:\\Users\\ana\\Videos"},
      {"C:/Users/ana/", "Videos", Rules::Windows, "C:/Users/ana/Videos"},
      {"C:", "Videos", Rules::Windows, "C:Videos"},
      {"", "Videos", Rules::Windows, "Videos"},
      {"/home/ana", "Videos", Rules::Posix, "/home/ana/Videos"},
      {"/home/ana/", "Videos", Rules::Posix, "/home/ana/Videos"},
      {"/", "Videos", Rules::Posix, "/Videos"},
      {"", "Videos", Rules::Posix, "Videos"},
      {"C:", "Videos", Rules::Posix, "C:/Videos"},
  };
  for (auto [base, name, rules, out] : cases) EXPECT_EQ(join(base, name, rules), out) << base;
}

}  // namespace
}  // namespace talvo::paths
