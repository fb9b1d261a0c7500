// Storage figures: the library's own bytes and the drive of the clip folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>

#include "library/clip_rows.hpp"
#include "library/storage_info.hpp"
#include "library_host_fake.hpp"

namespace talvo::library {
namespace {

using libtest::FakeLibraryHost;

// The sizes differ so that the sum shows which rows were counted: the two own clips give 100 + 20
// = 120, while the import would add 1000 and the trashed clip 5000.
TEST(StorageInfo, UsedBytesCountOnlyOwnItemsOutsideTheTrash) {
  FakeLibraryHost host;
  auto put = [&](std::string id, uint64_t size, std::string trigger, std::optional<int64_t> deleted) {
    auto c = libtest::make_clip(std::move(id));
    c.size_bytes = size;
    c.trigger = std::move(trigger);
    c.deleted_at = deleted;
    // ASSERT_TRUE returns from the lambda only, so a failed insert marks the test as failed but
    // the lines after the call still run.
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
  // statvfs counts f_blocks in units of f_frsize. The count is widened to 64 bits before the
  // product.
  EXPECT_EQ(info->total_bytes, uint64_t{st.f_blocks} * st.f_frsize);
  EXPECT_GT(info->total_bytes, 0u);
  // Free space gets only an upper bound, since other programs may write to the drive between two
  // readings.
  EXPECT_LE(info->free_bytes, info->total_bytes);
}

TEST(StorageInfo, NoExistingAncestorGivesZeroFigures) {
  // A relative path with no existing part gives zeros, not the figures of the working directory's
  // drive.
  EXPECT_EQ(drive_figures("no-such-relative-folder/clips"), (DriveFigures{0, 0}));
  EXPECT_EQ(drive_figures(""), (DriveFigures{0, 0}));
}

TEST(StorageInfo, DatabaseFailureIsTheOnlyFailure) {
  FakeLibraryHost host;
  // Without the table the used bytes can't be summed, and the error must reach the caller instead
  // of a count of 0.
  host.lib.exec("DROP TABLE clips");
  EXPECT_FALSE(compute_storage_info(host));
}

TEST(StorageInfo, JsonKeysInOrderAndInvalidPathsRefused) {
  // Distinct figures 1, 2 and 3 make two swapped fields show in the text.
  StorageInfo info{"/v/clips", 1, 2, 3, std::nullopt};
  EXPECT_EQ(*json::to_text(info), R"({"clipFolder":"/v/clips","usedBytes":1,"freeBytes":2,"totalBytes":3,"folderProblem":null})");
  // The byte 0xff never occurs in valid UTF-8, but a POSIX path may hold it, so writing the JSON
  // has to return an error.
  info.clip_folder = std::string("/v/\xff");
  auto text = json::to_text(info);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().to_string(), "path contains invalid UTF-8 characters");
}

TEST(StorageInfo, TellsWhyTheClipFolderCannotTakeClips) {
  FakeLibraryHost host;
  auto file = host.data / "a-file";
  std::ofstream(file) << "x";
  struct Case {
    const char* name;
    std::filesystem::path folder;
    std::optional<std::errc> problem;
  } cases[] = {
      {"an existing folder", host.data, std::nullopt},
      {"a folder still to be made", host.data / "not" / "yet", std::nullopt},
      {"a file in its place", file, std::errc::not_a_directory},
      {"a folder under a file", file / "clips", std::errc::not_a_directory},
      {"a relative path", "clips", std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = clip_folder_problem(c.folder);
    // Both sides must agree on whether there is a problem before either optional is read below.
    ASSERT_EQ(got.has_value(), c.problem.has_value());
    if (got) {
      EXPECT_EQ(*got, std::make_error_code(*c.problem));
    }
  }
  // Root ignores the permission bits, so for root a folder of mode 0555 would still take files and
  // these checks would fail.
  if (::geteuid() != 0) {
    auto locked = host.data / "locked";
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    EXPECT_EQ(clip_folder_problem(locked), std::make_error_code(std::errc::permission_denied));
    // The subfolder doesn't exist, so the refusal has to come from its read-only parent.
    EXPECT_EQ(clip_folder_problem(locked / "sub"), std::make_error_code(std::errc::permission_denied));
    ::chmod(locked.c_str(), 0755);
  }

  // The page is told in the user's language, the system's words as the detail.
  host.settings.recorder.clip_folder = file / "clips";
  host.settings.language = "en";
  auto info = compute_storage_info(host);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->folder_problem);
  // The detail in brackets is built from the same error code, because its wording belongs to the
  // standard library.
  EXPECT_EQ(*info->folder_problem, "Clips can't be saved in the clip folder: part of the path isn't a folder (" +
                                       std::make_error_code(std::errc::not_a_directory).message() + ")");
  // Mended: the next figures say nothing of it.
  std::filesystem::remove(file);
  // With the file gone, the same setting is just a folder still to be made, like the second case
  // of the table, so the problem clears without a change of settings.
  info = compute_storage_info(host);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->folder_problem);
}

}  // namespace
}  // namespace talvo::library
