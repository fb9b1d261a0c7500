// Permanent deletion: the video, the folder it leaves empty under the clip
// folder and only the thumbnails this program owns, then the rows of the
// clips whose videos are really gone; a clip whose video stays keeps its row
// and is named with the reason.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "library/clip_edits.hpp"
#include "library/clip_files.hpp"
#include "library/clip_rows.hpp"
#include "library/delete_forever.hpp"
#include "i18n/system_reason.hpp"
#include "i18n/translate.hpp"
#include "library_host_fake.hpp"
#include "support/small_disk.hpp"

namespace talvo::library {
namespace {

namespace fs = std::filesystem;
using libtest::FakeLibraryHost;
using libtest::TempFolder;

// Fills in only the id, path and thumbnail; the other fields come from make_clip. It writes
// nothing to disk or the database, so each test must create the file and insert the row itself
// when it needs them.
Clip clip_at(std::string id, fs::path path, std::optional<fs::path> thumb = {}) {
  auto c = libtest::make_clip(std::move(id));
  c.path = std::move(path);
  c.thumbnail_path = std::move(thumb);
  return c;
}

// Four clips are deleted in turn from one tree, so each folder's fate depends on what that clip's
// removal leaves in it: Game becomes empty and goes, while Other still holds b.mp4 and stays.
TEST(ClipFiles, LastFileOfAGameFolderTakesTheFolderButNeverTheClipFolderOrItsParents) {
  TempFolder t;
  auto clips = t / "clips";
  auto thumbs = t / "thumbnails";
  auto lone = t.write("clips/Game/a.mp4");
  auto shared1 = t.write("clips/Other/a.mp4");
  t.write("clips/Other/b.mp4");
  auto direct = t.write("clips/c.mp4");
  // Two levels deep on purpose: once d.mp4 is gone Sub is empty and is removed, which leaves Deep
  // empty as well, yet the removal must not walk further up.
  auto nested = t.write("clips/Deep/Sub/d.mp4");

  remove_clip_files(clip_at("1", lone), thumbs, clips);
  remove_clip_files(clip_at("2", shared1), thumbs, clips);
  remove_clip_files(clip_at("3", direct), thumbs, clips);
  remove_clip_files(clip_at("4", nested), thumbs, clips);

  EXPECT_FALSE(fs::exists(lone));
  EXPECT_FALSE(fs::exists(t / "clips/Game"));
  EXPECT_FALSE(fs::exists(shared1));
  EXPECT_TRUE(fs::exists(t / "clips/Other/b.mp4"));
  EXPECT_FALSE(fs::exists(direct));
  EXPECT_TRUE(fs::is_directory(clips));
  EXPECT_FALSE(fs::exists(t / "clips/Deep/Sub"));
  EXPECT_TRUE(fs::is_directory(t / "clips/Deep")) << "only the folder that held the file is tried";
}

// The game folder is empty after the deletion, exactly like one that would be removed inside the
// clip folder. Its place outside the third argument is what saves it. The clip folder is not
// created by this test, so the call also has to cope with a missing one.
TEST(ClipFiles, FolderOutsideTheClipFolderIsNeverRemoved) {
  TempFolder t;
  auto file = t.write("elsewhere/Game/a.mp4");
  remove_clip_files(clip_at("1", file), t / "thumbnails", t / "clips");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_directory(t / "elsewhere/Game"));
}

TEST(ClipFiles, MissingVideoTriesNoFolderButStillDeletesAnOwnedThumbnail) {
  TempFolder t;
  // The folder is already empty, so an attempt to remove it would succeed. That it survives shows
  // that folder clean-up depends on a video having been removed just before, while the thumbnail
  // is handled independently of the video.
  fs::create_directories(t / "clips/Game");
  auto thumb = t.write("thumbnails/1.jpg");
  remove_clip_files(clip_at("1", t / "clips/Game/gone.mp4", thumb), t / "thumbnails", t / "clips");
  EXPECT_TRUE(fs::is_directory(t / "clips/Game"));
  EXPECT_FALSE(fs::exists(thumb));
}

// A thumbnail counts as owned in two ways: it lies at any depth under the thumbnails folder, or it
// sits in a folder named exactly ".thumbnails". The name is compared with its case, so
// ".Thumbnails" is somebody else's.
TEST(ClipFiles, OnlyOwnedThumbnailsAreDeleted) {
  struct Case {
    const char* thumb;
    bool deleted;
  } cases[] = {
      {"thumbnails/x.jpg", true},
      {"thumbnails/sub/x.jpg", true},
      {"other/.thumbnails/x.jpg", true},
      {"other/thumbs/x.jpg", false},
      {"other/.Thumbnails/x.jpg", false},
      // Climbing out of the thumbnails folder is not lying under it.
      {"thumbnails/../talvo.db", false},
      {"thumbnails/../other/.thumbnails/../keep.jpg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thumb);
    TempFolder t;
    auto video = t.write("clips/v.mp4");
    t.write("talvo.db");
    t.write("other/keep.jpg");
    fs::path thumb = t / c.thumb;
    // Makes sure the picture is really there before the call; otherwise a case expecting it to be
    // spared would fail, and one expecting deletion would pass without anything having been
    // deleted.
    if (!fs::exists(thumb)) t.write(c.thumb);
    remove_clip_files(clip_at("1", video, thumb), t / "thumbnails", t / "clips");
    EXPECT_EQ(!fs::exists(thumb), c.deleted);
    // These two are the real targets of the climbing paths, and they must survive in every case,
    // not only in the two that name them.
    EXPECT_TRUE(fs::exists(t / "talvo.db"));
    EXPECT_TRUE(fs::exists(t / "other/keep.jpg"));
  }
}

TEST(ClipFiles, StoredPathThatClimbsOutOfTheClipFolderRemovesNothing) {
  TempFolder t;
  // The clip folder has to exist, because the system resolves "clips/.." only through a real
  // folder. Without it the stored path would name nothing, and the file would survive for the
  // wrong reason.
  fs::create_directories(t / "clips");
  fs::create_directories(t / "precious");
  auto file = t.write("precious/a.mp4");
  // The path's components begin with the clip folder's, but ".." leaves it:
  // the stored text is not where the file is.
  remove_clip_files(clip_at("1", t / "clips/../precious/a.mp4"), t / "thumbnails", t / "clips");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::is_directory(t / "precious"));
}

TEST(ClipFiles, LinksAreRemovedNeverFollowed) {
  // Each case: a stored video or thumbnail path that reaches outside through
  // a link; what lies outside stays, a link that is itself the file goes.
  struct Case {
    const char* name;
    const char* video;
    const char* thumb;
    // Paths relative to the temporary folder: those in kept must still be there after the call,
    // those in gone must not. A link listed here means the link itself, whatever it points to.
    std::vector<const char*> kept;
    std::vector<const char*> gone;
  } cases[] = {
      {"video through a linked game folder", "clips/Linked/a.mp4", nullptr, {"outside/a.mp4", "clips/Linked"}, {}},
      {"video that is a link", "clips/link.mp4", nullptr, {"outside/a.mp4"}, {"clips/link.mp4"}},
      {"thumbnail through a linked folder of ours", "clips/v.mp4", "thumbnails/Linked/a.mp4",
       {"outside/a.mp4"}, {"clips/v.mp4"}},
      {"linked folder named .thumbnails", "clips/v.mp4", "clips/.thumbnails/a.mp4", {"outside/a.mp4"},
       {"clips/v.mp4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The full set of links is rebuilt for each case, so the cases differ only in which stored
    // paths the clip carries and one deletion cannot influence the next.
    TempFolder t;
    auto target = t.write("outside/a.mp4");
    t.write("clips/v.mp4");
    fs::create_directories(t / "thumbnails");
    fs::create_directory_symlink(t / "outside", t / "clips/Linked");
    fs::create_directory_symlink(t / "outside", t / "thumbnails/Linked");
    fs::create_directory_symlink(t / "outside", t / "clips/.thumbnails");
    fs::create_symlink(target, t / "clips/link.mp4");
    std::optional<fs::path> thumb;
    if (c.thumb) thumb = t / c.thumb;
    remove_clip_files(clip_at("1", t / c.video, thumb), t / "thumbnails", t / "clips");
    // symlink_status does not follow the last component, so the check is about the link itself.
    // Plain exists would answer for the target, and would report a link whose target had been
    // deleted as missing.
    for (auto k : c.kept) EXPECT_TRUE(fs::exists(fs::symlink_status(t / k))) << k;
    for (auto g : c.gone) EXPECT_FALSE(fs::exists(fs::symlink_status(t / g))) << g;
    EXPECT_TRUE(fs::is_directory(t / "outside"));
  }
}

TEST(ClipFiles, AClipFolderReachedThroughALinkIsStillTheClipFolder) {
  // A home or video folder that is a link: the clip folder's real path is
  // elsewhere, and its clips are deleted as usual.
  TempFolder t;
  auto file = t.write("disk/clips/Game/a.mp4");
  // Owned through the name of its folder, since the thumbnails folder passed below is a different
  // place. The link here lies above the clip folder, unlike a ".thumbnails" that is itself a link
  // leading out of it.
  auto thumb = t.write("disk/clips/.thumbnails/a.jpg");
  fs::create_directory_symlink(t / "disk", t / "home");
  remove_clip_files(clip_at("1", t / "home/clips/Game/a.mp4", t / "home/clips/.thumbnails/a.jpg"),
                    t / "thumbnails", t / "home/clips");
  // Checked under disk, where the files really are, so the result does not depend on the home link
  // still working.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(t / "disk/clips/Game"));
  EXPECT_FALSE(fs::exists(thumb));
  EXPECT_TRUE(fs::is_directory(t / "disk/clips"));
}

TEST(ClipFiles, PathNamingAFolderRemovesNothing) {
  TempFolder t;
  // An empty folder is the dangerous case: std::filesystem::remove deletes empty directories as
  // readily as files, so the kind of the path has to be looked at before anything is removed.
  fs::create_directories(t / "clips/Empty");
  remove_clip_files(clip_at("1", t / "clips/Empty"), t / "thumbnails", t / "clips");
  EXPECT_TRUE(fs::is_directory(t / "clips/Empty"));
}

TEST(DeleteForever, DeletesFilesOfEveryKindThenRowsAndCountsRows) {
  FakeLibraryHost host;
  auto clips = host.settings.recorder.clip_folder;
  auto recorded = clip_at("a", host.lib.folder.write("clips/Game/a.mp4"), host.lib.folder.write("thumbnails/a.jpg"));
  // Lies outside the clip folder, and the test adds no library folder that covers it. An imported
  // clip's file is still deleted from where it is.
  auto imported = clip_at("b", host.lib.folder.write("elsewhere/b.mp4"));
  imported.trigger = "import";
  ASSERT_TRUE(insert_clip(*host.lib.db, recorded));
  ASSERT_TRUE(insert_clip(*host.lib.db, imported));

  // Four ids for two rows: "zz" has no row and "a" comes twice. The count must be 2, and neither
  // the unknown id nor the repeat may show up as a kept clip.
  auto n = delete_clips_forever(host, {"a", "zz", "b", "a"});
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(n->deleted, 2u);
  EXPECT_TRUE(n->kept.empty());
  EXPECT_FALSE(fs::exists(recorded.path));
  EXPECT_FALSE(fs::exists(clips / "Game"));
  EXPECT_FALSE(fs::exists(*recorded.thumbnail_path));
  EXPECT_FALSE(fs::exists(imported.path)) << "deleting for good removes imported files too";
  // The star unwraps the result of the query; what remains is an optional that is empty when the
  // row is gone.
  EXPECT_FALSE(*load_clip(*host.lib.db, "a"));
  EXPECT_FALSE(*load_clip(*host.lib.db, "b"));
  EXPECT_TRUE(host.events.empty()) << "announcing is the caller's part";
}

TEST(DeleteForever, AnImportedClipInALinkedLibraryFolderGoesOneBehindALinkStaysWithItsRow) {
  FakeLibraryHost host;
  auto& f = host.lib.folder;
  // The file is created at its real place under disk. The stored path is changed further down to
  // go through the Medal link, once that link exists.
  auto imported = clip_at("imp", f.write("disk/Medal/a.mp4"));
  auto escaped = clip_at("esc", f / "clips/Linked/b.mp4");
  auto outside = f.write("outside/b.mp4");
  // The clip folder must be there before a link can be created inside it.
  fs::create_directories(host.settings.recorder.clip_folder);
  fs::create_directory_symlink(f / "disk/Medal", f / "Medal");
  fs::create_directory_symlink(f / "outside", f / "clips/Linked");
  imported.path = f / "Medal/a.mp4";
  imported.trigger = "import";
  // This setting separates the two clips. Both paths run through a link, but Medal is itself a
  // library folder, so its real location counts as inside; Linked leads to a place that no
  // configured folder covers.
  host.settings.library_folders = {f / "Medal"};
  ASSERT_TRUE(insert_clip(*host.lib.db, imported));
  ASSERT_TRUE(insert_clip(*host.lib.db, escaped));
  auto n = delete_clips_forever(host, {"imp", "esc"});
  ASSERT_TRUE(n);
  EXPECT_EQ(n->deleted, 1u);
  EXPECT_FALSE(fs::exists(f / "disk/Medal/a.mp4"));
  EXPECT_TRUE(fs::exists(outside));
  ASSERT_EQ(n->kept.size(), 1u);
  EXPECT_EQ(n->kept[0].id, "esc");
  EXPECT_TRUE(*load_clip(*host.lib.db, "esc")) << "the row of a file that stays stays";
}

TEST(DeleteForever, IdsWithoutRowsGiveZeroAndTouchNoFile) {
  FakeLibraryHost host;
  // The file is named after the id that is asked for, but has no row. Files are reached through
  // the path stored in a row, so nothing may be derived from the id alone.
  auto file = host.lib.folder.write("clips/x.mp4");
  auto n = delete_clips_forever(host, {"x", "y"});
  ASSERT_TRUE(n);
  EXPECT_EQ(n->deleted, 0u);
  EXPECT_TRUE(fs::exists(file));
}

TEST(DeleteForever, DatabaseFailureIsReturnedAndNoFileIsTouched) {
  FakeLibraryHost host;
  auto file = host.lib.folder.write("clips/x.mp4");
  ASSERT_TRUE(insert_clip(*host.lib.db, clip_at("x", file)));
  // Dropping the table after the insert makes the lookup of the rows fail. The file surviving
  // proves that the database is consulted before any file is removed; in the other order the video
  // would be lost and the caller would only see an error.
  host.lib.exec("DROP TABLE clips");
  auto n = delete_clips_forever(host, {"x"});
  EXPECT_FALSE(n);
  EXPECT_TRUE(fs::exists(file));
}

// Deletes `video`'s clip (with a thumbnail of ours) beside one whose file
// goes: the first must stay, row, file and picture, named with `reason`.
void expect_kept(FakeLibraryHost& host, const fs::path& video, const std::string& reason) {
  // The caller must already have put the video in place and arranged for its removal to be
  // refused; this helper adds the picture, the second clip and both rows.
  auto& f = host.lib.folder;
  auto thumb = f.write("thumbnails/k.jpg");
  auto gone = clip_at("gone", f.write("clips/b.mp4"));
  ASSERT_TRUE(insert_clip(*host.lib.db, clip_at("k", video, thumb)));
  ASSERT_TRUE(insert_clip(*host.lib.db, gone));

  // The clip that cannot go is first in the list, so the second one being deleted shows that a
  // refusal does not end the batch.
  auto n = delete_clips_forever(host, {"k", "gone"});
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(n->deleted, 1u);
  ASSERT_EQ(n->kept.size(), 1u);
  EXPECT_EQ(n->kept[0].id, "k");
  // The path is reported as it was stored, not as resolved through links, so the user sees the
  // place the library shows.
  EXPECT_EQ(n->kept[0].path, video);
  EXPECT_EQ(n->kept[0].reason, reason);
  EXPECT_TRUE(fs::exists(video));
  EXPECT_TRUE(*load_clip(*host.lib.db, "k"));
  EXPECT_TRUE(fs::exists(thumb)) << "a kept clip keeps its picture";
  EXPECT_FALSE(*load_clip(*host.lib.db, "gone"));
  EXPECT_FALSE(fs::exists(gone.path));
}

TEST(DeleteForever, AClipInAReadOnlyFolderKeepsItsRowAndTheAnswerSaysWhy) {
  FakeLibraryHost host;
  fs::create_directories(host.settings.recorder.clip_folder);
  test::ReadOnlyFolder locked(host.settings.recorder.clip_folder / "Game");
  // Some environments cannot provide a folder that refuses deletion. The test is then skipped,
  // because without the refusal the clip would simply be deleted.
  if (!locked.usable()) GTEST_SKIP() << locked.why_not();
  auto video = host.lib.folder.write("clips/Game/a.mp4");
  // Freezing comes after the video is written, since nothing can be created in the folder from
  // here on.
  locked.freeze();
  // Root meets a read-only file system; anyone else a folder without write
  // permission.
  int err = ::geteuid() == 0 ? EROFS : EACCES;
  expect_kept(host, video, i18n::explain_system_error("es", std::error_code(err, std::system_category())));
}

TEST(DeleteForever, AClipBehindALinkLeadingOutsideKeepsItsRowAndTheAnswerSaysWhy) {
  struct Case {
    const char* name;
    const char* language;
    // Picks the layout: true makes the folder that holds the video the link; false puts the link
    // one level higher, with a real folder between it and the video. Looking only at the direct
    // parent would miss the second.
    bool linked_folder;
  } cases[] = {
      {"a linked sub-folder of the clip folder", "es", true},
      {"a link to a folder outside, in the path", "en", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLibraryHost host;
    // The reason is worded in the language of the host's settings, so the setting has to match the
    // language used for the expected text.
    host.settings.language = c.language;
    auto& f = host.lib.folder;
    auto clips = host.settings.recorder.clip_folder;
    fs::create_directories(clips);
    fs::path video;
    if (c.linked_folder) {
      f.write("elsewhere/Game/a.mp4");
      fs::create_directory_symlink(f / "elsewhere/Game", clips / "Game");
      video = clips / "Game/a.mp4";
    } else {
      f.write("outside/deep/a.mp4");
      fs::create_directory_symlink(f / "outside", clips / "Out");
      video = clips / "Out/deep/a.mp4";
    }
    expect_kept(host, video, std::string(i18n::translate(c.language, "error.fileOutsideFolders")));
  }
}

TEST(DeleteForever, ARowWithNoVideoLeftGoesAndNothingThatIsNoFileIsTouched) {
  FakeLibraryHost host;
  auto& f = host.lib.folder;
  fs::create_directories(f / "clips/Ediciones");
  // A FIFO exists at the stored path but is not a regular file, so it stands for things that are
  // neither video nor folder.
  ASSERT_EQ(::mkfifo((f / "clips/pipe.mp4").c_str(), 0600), 0);
  ASSERT_TRUE(insert_clip(*host.lib.db, clip_at("missing", f / "clips/never.mp4")));
  ASSERT_TRUE(insert_clip(*host.lib.db, clip_at("folder", f / "clips/Ediciones")));
  ASSERT_TRUE(insert_clip(*host.lib.db, clip_at("pipe", f / "clips/pipe.mp4")));
  auto n = delete_clips_forever(host, {"missing", "folder", "pipe"});
  ASSERT_TRUE(n);
  // All three rows go: a missing file, a folder and a pipe each mean that the row has no video
  // left. They count as deleted although nothing on disk was removed.
  EXPECT_EQ(n->deleted, 3u);
  EXPECT_TRUE(n->kept.empty());
  EXPECT_TRUE(fs::is_directory(f / "clips/Ediciones"));
  EXPECT_TRUE(fs::exists(f / "clips/pipe.mp4"));
}

}  // namespace
}  // namespace talvo::library
