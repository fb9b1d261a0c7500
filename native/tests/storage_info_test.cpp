// Storage figures: the library's own bytes and the drive of the clip folder.

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "library/clip_rows.hpp"
#include "library/storage_info.hpp"
#include "library_host_fake.hpp"

namespace talvo::library {
namespace {

using libtest::FakeLibraryHost;

TEST(StorageInfo, UsedBytesCountOnlyOwnItemsOutsideTheTrash) {
  FakeLibraryHost host;
  auto put = [&](std::string id, uint64_t size, std::string trigger, std::optional<int64_t> deleted) {
    auto c = libtest::make_clip(std::move(id));
    c.size_bytes = size;
    c.trigger = std::move(trigger);
    c.deleted_at = deleted;
    ASSERT_TRUE(insert_clip(*host.lib.db, c));
  };
  put("a", 100, "hotkey", {});
  put("b", 20, "session", {});
  put("c", 1000, "import", {});
  put("d", 5000, "hotkey", 7);
  auto info = compute_storage_info(host);
  ASSERT_TRUE(info) << info.error().to_string();
  EXPECT_EQ(info->used_bytes, 120u);
  EXPECT_EQ(info->clip_folder, host.settings.recorder.clip_folder);
}

TEST(StorageInfo, MissingClipFolderTakesTheDriveOfItsNearestExistingAncestor) {
  FakeLibraryHost host;
  host.settings.recorder.clip_folder = host.data / "not" / "yet" / "made";
  struct statvfs st {};
  ASSERT_EQ(::statvfs(host.data.c_str(), &st), 0);
  auto info = compute_storage_info(host);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->total_bytes, uint64_t{st.f_blocks} * st.f_frsize);
  EXPECT_GT(info->total_bytes, 0u);
  EXPECT_LE(info->free_bytes, info->total_bytes);
}

TEST(StorageInfo, NoExistingAncestorGivesZeroFigures) {
  EXPECT_EQ(drive_figures("no-such-relative-folder/clips"), (DriveFigures{0, 0}));
  EXPECT_EQ(drive_figures(""), (DriveFigures{0, 0}));
}

TEST(StorageInfo, DatabaseFailureIsTheOnlyFailure) {
  FakeLibraryHost host;
  host.lib.exec("DROP TABLE clips");
  EXPECT_FALSE(compute_storage_info(host));
}

TEST(StorageInfo, JsonKeysInOrderAndInvalidPathsRefused) {
  StorageInfo info{"/v/clips", 1, 2, 3};
  EXPECT_EQ(*json::to_text(info), R"({"clipFolder":"/v/clips","usedBytes":1,"freeBytes":2,"totalBytes":3})");
  info.clip_folder = std::string("/v/\xff");
  auto text = json::to_text(info);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().to_string(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace talvo::library
