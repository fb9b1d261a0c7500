// Positioned file access: new-only creation, moves that never replace, and
// reads and writes at explicit offsets.
#include <gtest/gtest.h>

#include "library_support.hpp"
#include "platform/file.hpp"

namespace platform = talvo::platform;
using talvo::libtest::TempFolder;

TEST(PlatformFile, NewOnlyCreationReportsATakenName) {
  TempFolder dir;
  auto first = platform::File::create_new(dir / "a.part");
  // The result has two layers: an error means the call failed, and an empty optional means the
  // name was taken.
  ASSERT_TRUE(first.ok() && first->has_value());
  auto second = platform::File::create_new(dir / "a.part");
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value());
  // A missing parent folder is an error, not a taken name.
  auto no_folder = platform::File::create_new(dir / "missing" / "a.part");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().to_string(), "No such file or directory");
}

TEST(PlatformFile, WritesAndReadsAtTheirOffsets) {
  TempFolder dir;
  auto file = platform::File::create_truncate(dir / "f");
  ASSERT_TRUE(file.ok());
  const std::string tail = "tail", head = "head";
  // The second half goes in first, past the end of the empty file. The next write fills bytes 0 to
  // 3, giving "headtail", 8 bytes.
  ASSERT_TRUE(file->write_at(4, {reinterpret_cast<const uint8_t*>(tail.data()), tail.size()}).ok());
  ASSERT_TRUE(file->write_at(0, {reinterpret_cast<const uint8_t*>(head.data()), head.size()}).ok());
  ASSERT_TRUE(file->sync().ok());
  EXPECT_EQ(*file->size(), 8u);
  auto reader = platform::File::open_read(dir / "f");
  ASSERT_TRUE(reader.ok());
  std::vector<uint8_t> buf(16);
  // From offset 2 only 6 of the 8 bytes remain, so the 16-byte buffer comes back partly filled.
  // Reading at offset 8, the very end, gives 0 and no error.
  EXPECT_EQ(*reader->read_at(2, buf), 6u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 6), "adtail");
  EXPECT_EQ(*reader->read_at(8, buf), 0u);
  // Emptied when created again.
  ASSERT_TRUE(platform::File::create_truncate(dir / "f").ok());
  // The reader opened earlier sees the new size, so the existing file was emptied in place and not
  // swapped for another.
  EXPECT_EQ(*reader->size(), 0u);
}

TEST(PlatformFile, MovesNeverReplaceAFile) {
  TempFolder dir;
  auto from = dir.write("from", "new");
  auto taken = dir.write("taken", "old");
  auto moved = platform::rename_no_replace(from, taken);
  ASSERT_TRUE(moved.ok());
  // A taken target is a normal answer, false, and the source stays where it was.
  EXPECT_FALSE(*moved);
  EXPECT_TRUE(std::filesystem::exists(from));
  auto free_move = platform::rename_no_replace(from, dir / "free");
  ASSERT_TRUE(free_move.ok());
  EXPECT_TRUE(*free_move);
  EXPECT_FALSE(std::filesystem::exists(from));
  // A missing source is an error, unlike the taken target above.
  auto gone = platform::rename_no_replace(dir / "nothing", dir / "else");
  EXPECT_FALSE(gone.ok());
}
