/*
 * Checks how file paths become clipboard contents: made absolute, percent-encoded as file URIs and
 * laid out in two list formats. The copy test swaps the real clipboard for a fake that records
 * each list it is given, so it can tell that a refused list never got that far.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/clipboard.hpp"
#include "support/platform_fakes.hpp"

namespace talvo::platform {
namespace {

TEST(ClipboardPayload, GnomeListAndUriListForm) {
  // Encoding works on UTF-8 bytes, so the single letter í becomes %C3%AD. The space, # and % turn
  // into %20, %23 and %25.
  std::vector<std::filesystem::path> paths = {"/home/u/Vídeos/clip 1.mp4", "/tmp/a#b%c.mp4"};
  EXPECT_EQ(gnome_copied_files_payload(paths),
            "copy\nfile:///home/u/V%C3%ADdeos/clip%201.mp4\nfile:///tmp/a%23b%25c.mp4");
  // Here each URI ends with CRLF, the last one too, while the form above has no line end after its
  // last entry.
  EXPECT_EQ(uri_list_payload(paths), "file:///home/u/V%C3%ADdeos/clip%201.mp4\r\nfile:///tmp/a%23b%25c.mp4\r\n");
  EXPECT_EQ(gnome_copied_files_payload({}), "copy");
}

// None of these files need to exist: "." and ".." are resolved in the text alone, so symbolic
// links are not followed.
TEST(ClipboardPayload, PathsBecomeAbsoluteByText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"clip.mp4", "/work/dir/clip.mp4"},
      {"./a/../clip.mp4", "/work/dir/clip.mp4"},
      {"../up.mp4", "/work/up.mp4"},
      {"/abs/x.mp4", "/abs/x.mp4"},
      {"/abs/./y/../x.mp4", "/abs/x.mp4"},
      {"/abs/dir/", "/abs/dir"},
  };
  for (auto [in, out] : cases) {
    SCOPED_TRACE(in);
    auto p = absolute_path(in, "/work/dir");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->string(), out);
  }
  auto empty = absolute_path("", "/work");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(), "cannot make an empty path absolute");
}

TEST(ClipboardCopy, ChecksTheListBeforeTouchingTheClipboard) {
  testing::FakeClipboard cb;
  auto none = copy_files_to_clipboard(cb, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "no hay archivos que copiar");
  // One blank path refuses the whole list, even after a good one.
  auto blank = copy_files_to_clipboard(cb, {"/a.mp4", ""});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().to_string(), "cannot make an empty path absolute");
  EXPECT_TRUE(cb.sets.empty());

  ASSERT_TRUE(copy_files_to_clipboard(cb, {"/b.mp4", "rel.mp4", "/a.mp4"}));
  ASSERT_EQ(cb.sets.size(), 1u);
  ASSERT_EQ(cb.sets[0].size(), 3u);
  // The order given is kept, not sorted, and only the relative path is changed.
  EXPECT_EQ(cb.sets[0][0], "/b.mp4");
  EXPECT_EQ(cb.sets[0][1], std::filesystem::current_path() / "rel.mp4");
  EXPECT_EQ(cb.sets[0][2], "/a.mp4");
}

}  // namespace
}  // namespace talvo::platform
