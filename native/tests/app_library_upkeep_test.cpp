/*
 * Checks how clip files are removed, how the storage limit picks its victims, and how videos to
 * import are found. The plain tests call those helpers directly with clips made in memory or a
 * temporary folder, which pins their edge cases one by one. The Upkeep tests then go through a
 * running core, where rows, files, events and notifications have to agree. Clips are treated as
 * oldest first by the order of the list in the helpers, and by created_at once they are stored.
 */
#include "app_support.hpp"

#include "app/library_upkeep.hpp"
#include "library/clip_edits.hpp"
#include "library/clip_rows.hpp"

namespace app = talvo::app;
namespace json = talvo::json;
namespace library = talvo::library;
using talvo::apptest::CoreFixture;
using Kind = talvo::shell::Reply::Kind;

namespace {

constexpr uint64_t kGiB = 1ull << 30;

// Builds a record without storing it. The hotkey trigger marks it as the recorder's own, which
// makes it count for the storage limit; tests change it to "import" where that matters.
library::Clip clip(std::string id, std::filesystem::path path, uint64_t size = 0) {
  library::Clip c;
  c.id = std::move(id);
  c.kind = "clip";
  c.path = std::move(path);
  c.trigger = "hotkey";
  c.size_bytes = size;
  return c;
}

// Ids alone make a failed comparison readable and keep the order of the list.
std::vector<std::string> ids_of(const std::vector<library::Clip>& clips) {
  std::vector<std::string> out;
  for (const auto& c : clips) out.push_back(c.id);
  return out;
}

class Upkeep : public CoreFixture {
 protected:
  library::Clip add(library::Clip c) {
    EXPECT_TRUE(library::insert_clip(*state->db, c).ok());
    return c;
  }
  std::filesystem::path clips() const { return state->current_settings().recorder.clip_folder; }
};

}  // namespace

TEST(StorageLimit, OldestCandidatesUpToTheFirstThatCoversTheRest) {
  struct Case {
    std::vector<uint64_t> sizes;
    uint64_t excess;
    std::vector<std::string> taken;
  } cases[] = {
      {{1, 1, 2, 5}, 3, {"0", "1", "2"}},
      {{0, 0, 2, 5}, 1, {"0", "1", "2"}},
      {{5, 1}, 1, {"0"}},
      {{1, 1}, 3, {}},
      {{}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.excess);
    std::vector<library::Clip> candidates;
    for (size_t i = 0; i < c.sizes.size(); ++i) candidates.push_back(clip(std::to_string(i), "/c/x", c.sizes[i]));
    EXPECT_EQ(app::clips_to_free(candidates, c.excess), c.taken);
  }
}

TEST(StorageLimit, NeverFavouritesImportsTheNewClipOrFilesOutsideTheFolder) {
  // Each clip but the first breaks one rule. The last sits in /cc, which begins with the same
  // letters as /c but is another folder, so paths have to be compared by their parts.
  std::vector<library::Clip> clips{clip("ok", "/c/Game/a.mp4"), clip("fav", "/c/b.mp4"), clip("imp", "/c/i.mp4"),
                                   clip("new", "/c/n.mp4"), clip("out", "/elsewhere/o.mp4"), clip("near", "/cc/n.mp4")};
  clips[1].favorite = true;
  clips[2].trigger = "import";
  // Filters the list in place, so the indexes used above are no longer valid afterwards.
  app::storage_limit_candidates(clips, "new", "/c");
  EXPECT_EQ(ids_of(clips), std::vector<std::string>{"ok"});
}

TEST(RemoveClipFiles, RemovesTheFileItsEmptiedFolderAndOwnedThumbnails) {
  talvo::libtest::TempFolder t;
  auto folder = t / "clips", thumbs = t / "data" / "thumbnails";
  auto game = clip("a", t.write("clips/Game/a.mp4"));
  game.thumbnail_path = t.write("data/thumbnails/a.jpg");
  app::remove_clip_files(game, thumbs, folder);
  EXPECT_FALSE(std::filesystem::exists(folder / "Game"));
  EXPECT_FALSE(std::filesystem::exists(*game.thumbnail_path));

  auto top = clip("b", t.write("clips/b.mp4"));
  // A file that belongs to no removed clip keeps its folder from being empty, so both the Other
  // folder and the clip folder must survive.
  auto kept = t.write("clips/Other/keep.mp4");
  auto other = clip("c", t.write("clips/Other/c.mp4"));
  app::remove_clip_files(top, thumbs, folder);
  app::remove_clip_files(other, thumbs, folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::exists(kept));

  struct Thumb {
    const char* where;
    bool removed;
  } thumbs_cases[] = {{"other/.thumbnails/x.jpg", true}, {"other/thumbs/x.jpg", false},
                      {"other/.Thumbnails/x.jpg", false}};
  for (const auto& c : thumbs_cases) {
    SCOPED_TRACE(c.where);
    // The video is already gone, and its thumbnail has to be dealt with all the same.
    auto missing = clip("m", t / "clips" / "gone.mp4");
    missing.thumbnail_path = t.write(c.where);
    app::remove_clip_files(missing, thumbs, folder);
    EXPECT_EQ(!std::filesystem::exists(*missing.thumbnail_path), c.removed);
  }
  // A picture that is its own thumbnail goes once, as the item's file.
  auto shot = clip("s", t.write("other/.thumbnails/s.png"));
  shot.thumbnail_path = shot.path;
  app::remove_clip_files(shot, thumbs, folder);
  EXPECT_FALSE(std::filesystem::exists(shot.path));
}

TEST(ScanVideos, FindsMp4FilesDownToTheDepthOutsideSkippedFolders) {
  talvo::libtest::TempFolder t;
  // The ending is matched without regard to case and on the name as a whole: a file called just
  // .mp4 counts, while mp4 without a dot and video.mp4.part don't. Folders starting with a dot are
  // skipped, hidden files are not. Talvo Clips is skipped in any case and at any level.
  for (const char* f : {"a.mp4", "B/CLIP.MP4", ".mp4", "mp4", "video.mp4.part", "x.mkv", "1/2/3/4/deep.mp4",
                        "1/2/3/4/5/deeper.mp4", ".cache/c.mp4", "Talvo Clips/t.mp4", "s/TALVO CLIPS/t.mp4",
                        ".hidden.mp4"})
    t.write(f);
  std::vector<std::string> found;
  // Depth 4 allows four folders between the root and the file, so 1/2/3/4/deep.mp4 is found and
  // the one a folder further down isn't.
  for (const auto& p : app::scan_videos(t.path(), 4)) found.push_back(std::filesystem::relative(p, t.path()).string());
  // Directories are listed in no fixed order, so the paths are sorted before comparing.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{".hidden.mp4", ".mp4", "1/2/3/4/deep.mp4", "B/CLIP.MP4", "a.mp4"}));
  EXPECT_TRUE(app::scan_videos(t / "missing", 4).empty());
}

TEST(ImportSources, FoldersWithVideosUnderTheUsersVideos) {
  talvo::libtest::TempFolder home;
  // Known folders are reported just when they hold an mp4 file: an mkv here and a text file in
  // Captures aren't enough. The one that counts lies a level down with its ending in capitals.
  home.write("Videos/Medal/a.mkv");
  home.write("Videos/NVIDIA/Game/CLIP.MP4");
  home.write("Videos/Captures/x.txt");
  auto found = app::find_import_sources(home.path());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, "shadowplay");
  EXPECT_EQ(found[0].path, home / "Videos" / "NVIDIA");
  EXPECT_EQ(found[0].videos, 1u);
  EXPECT_EQ(json::to_text(found[0]).value(),
            R"({"kind":"shadowplay","path":")" + (home / "Videos" / "NVIDIA").string() + R"(","videos":1})");
}

TEST_F(Upkeep, DeleteForeverRemovesRowsAndFilesAndCountsRows) {
  add(clip("a", temp.write("clips/Game/a.mp4")));
  add(clip("b", temp.write("clips/b.mp4")));
  auto reply = call("delete_forever", R"({"ids":["a","nope","a"]})");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  EXPECT_EQ(reply.value.as_uint(), 1u);
  EXPECT_FALSE(std::filesystem::exists(temp / "clips" / "Game"));
  EXPECT_EQ(shell.events("library://changed").back().text, R"({"reason":"deleted","clip":null})");

  EXPECT_EQ(call("empty_trash").value.as_uint(), 0u);
  // Emptying a trash with nothing in it is announced as well, which makes two events so far.
  EXPECT_EQ(shell.events("library://changed").size(), 2u);
  // The trash time plays no part in emptying: whatever is marked goes at once, with its file.
  ASSERT_TRUE(library::mark_trashed(*state->db, {"b"}, 5).ok());
  EXPECT_EQ(call("empty_trash").value.as_uint(), 1u);
  EXPECT_FALSE(std::filesystem::exists(temp / "clips" / "b.mp4"));
}

TEST_F(Upkeep, StorageFiguresComeFromTheNearestExistingFolder) {
  add(clip("a", "/v/a.mp4", 100));
  auto imported = clip("i", "/v/i.mp4", 50);
  // Imports don't count as used space, so the figure is 100 and not 150. It comes from the stored
  // sizes, as no file exists at these paths.
  imported.trigger = "import";
  add(imported);
  // Neither folder exists yet, so the disk figures have to come from the temporary folder above
  // them.
  state->settings->value.recorder.clip_folder = temp / "not" / "yet";
  auto reply = call("storage_info");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  EXPECT_EQ(reply.value.find("usedBytes")->as_uint(), 100u);
  EXPECT_GT(reply.value.find("totalBytes")->as_uint(), 0u);
  EXPECT_EQ(reply.text.rfind(R"({"clipFolder":")", 0), 0u);
}

TEST_F(Upkeep, StorageLimitDeletesTheOldestOrSaysOnceThatItCannot) {
  state->settings->value.storage_limit_gb = 2;
  auto old1 = clip("old1", temp.write("clips/1.mp4"), kGiB);
  old1.created_at = 1;
  auto old2 = clip("old2", temp.write("clips/2.mp4"), kGiB);
  old2.created_at = 2;
  // Together the clips take 3 GiB - 1, which is 1 GiB - 1 over the limit. Removing old1 frees 1
  // GiB and is enough, so old2 stays. With a limit counted in units of 10^9 bytes, old2 would have
  // to go too.
  auto fresh = clip("new", temp.write("clips/3.mp4"), kGiB - 1);
  fresh.created_at = 3;
  add(old1);
  add(old2);
  add(fresh);
  app::enforce_storage_limit(app, "new");
  EXPECT_FALSE(library::load_clip(*state->db, "old1").value().has_value());
  EXPECT_TRUE(library::load_clip(*state->db, "old2").value().has_value());
  EXPECT_EQ(shell.events("library://changed").back().text, R"({"reason":"storageLimit","clip":null})");
  ASSERT_EQ(shell.notifications.size(), 1u);
  EXPECT_EQ(shell.notifications[0].first, "TALVO DEDOR");

  // A limit of 0 cannot be met without the clip just saved: one notice per run.
  state->settings->value.storage_limit_gb = 0;
  // The excess is now 2 GiB - 1, and old2 could free just 1 GiB, so nothing is deleted and a
  // notice is shown instead. The second call adds none: one from before plus one here makes two.
  app::enforce_storage_limit(app, "new");
  app::enforce_storage_limit(app, "new");
  EXPECT_EQ(shell.notifications.size(), 2u);
  EXPECT_TRUE(library::load_clip(*state->db, "new").value().has_value());
}
