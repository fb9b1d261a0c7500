/*
 * Checks the library's edits to stored clips against a temporary database: titles and favourites,
 * the trash, the paths that clips hold, and renaming a game. Most tests insert clips made by
 * make_clip, call one library function and read the rows back through stored() or a query. Path
 * tests that depend on the disk also create real files, links and folders, because a clip's row
 * and its file can disagree and the code must tell a deleted file from one it cannot reach.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "library/clip_edits.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "library_support.hpp"

using namespace talvo;
using library::Clip;
using libtest::make_clip;
using libtest::TempLibrary;

namespace {

// Loading gives a result around an optional, so a failed read differs from an absent row. Here
// either one marks the test as failed, and a blank Clip is returned so the caller can go on
// without reading an empty value.
Clip stored(TempLibrary& lib, const std::string& id) {
  auto c = library::load_clip(*lib, id);
  EXPECT_TRUE(c && *c);
  return c && *c ? **c : Clip{};
}

// A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
void insert(TempLibrary& lib, const Clip& c) {
  auto r = library::insert_clip(*lib, c);
  ASSERT_TRUE(r) << r.error().to_string();
}

using Ids = std::vector<std::string>;

}  // namespace

// Blank includes Unicode spaces: U+3000 followed by a plain space clears the title. The title
// holding a quote and SQL must come back unchanged, and the table must still be there to read it
// from.
TEST(ClipEdits, TitleIsTrimmedAndBlankClearsIt) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> kept;
  } cases[] = {
      {"  Mi jugada \n", "Mi jugada"},
      {"\u3000 ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"a'); DROP TABLE clips; --", "a'); DROP TABLE clips; --"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.value_or("<none>"));
    // A new library for each case lets the id "a" be used again. The old title shows that a blank
    // edit really clears a value and does not just skip the update.
    TempLibrary lib;
    Clip clip = make_clip("a");
    clip.title = "before";
    insert(lib, clip);
    ASSERT_TRUE(library::update_title(*lib, "a", c.given));
    EXPECT_EQ(stored(lib, "a").title, c.kept);
  }
}

// An edit that matches no row succeeds, and so does an empty id list, so a caller need not check
// first that a clip still exists.
TEST(ClipEdits, FavouriteAndEditsOfUnknownIdsAreNotErrors) {
  TempLibrary lib;
  insert(lib, make_clip("a"));
  ASSERT_TRUE(library::update_favorite(*lib, "a", true));
  EXPECT_TRUE(stored(lib, "a").favorite);
  ASSERT_TRUE(library::update_favorite(*lib, "a", false));
  EXPECT_FALSE(stored(lib, "a").favorite);
  EXPECT_TRUE(library::update_favorite(*lib, "ghost", true));
  EXPECT_TRUE(library::update_title(*lib, "ghost", "x"));
  EXPECT_TRUE(library::mark_trashed(*lib, {"ghost"}, 5));
  EXPECT_TRUE(library::clear_trashed(*lib, {"ghost"}));
  EXPECT_TRUE(library::mark_trashed(*lib, {}, 5));
}

TEST(ClipTrash, FirstTrashTimeIsKeptAndRestoreClearsIt) {
  TempLibrary lib;
  insert(lib, make_clip("a"));
  insert(lib, make_clip("b"));
  ASSERT_TRUE(library::mark_trashed(*lib, {"a"}, 100));
  // "a" already has a trash time, so only "b" takes 200. Moving the time forward on each call
  // would put off the day "a" expires.
  ASSERT_TRUE(library::mark_trashed(*lib, {"a", "b"}, 200));
  EXPECT_EQ(stored(lib, "a").deleted_at, 100);
  EXPECT_EQ(stored(lib, "b").deleted_at, 200);
  EXPECT_EQ(*library::trashed_clip_ids(*lib), (Ids{"a", "b"}));

  // Expired means trashed strictly before the cutoff.
  EXPECT_EQ(*library::expired_trash_ids(*lib, 100), Ids{});
  EXPECT_EQ(*library::expired_trash_ids(*lib, 101), Ids{"a"});

  ASSERT_TRUE(library::clear_trashed(*lib, {"a"}));
  EXPECT_FALSE(stored(lib, "a").deleted_at);
  EXPECT_EQ(*library::trashed_clip_ids(*lib), Ids{"b"});
  auto trash = library::query_clips(*lib, {"trash", std::nullopt, std::nullopt, ""});
  ASSERT_EQ(trash->size(), 1u);
  EXPECT_EQ((*trash)[0].id, "b");
}

// Rows come back in the order the ids were given, not sorted: asking for b, a, ghost, a gives b
// and then a. The unknown id is passed over and the repeated one counts once.
TEST(ClipTrash, DeleteGivesTheStoredClipsOnceInIdOrder) {
  TempLibrary lib;
  Clip a = make_clip("a");
  a.title = "keep me";
  a.markers = {{"kill", "k", 3}};
  insert(lib, a);
  insert(lib, make_clip("b"));
  insert(lib, make_clip("c"));
  auto deleted = library::delete_clip_rows(*lib, {"b", "a", "ghost", "a"});
  ASSERT_TRUE(deleted) << deleted.error().to_string();
  ASSERT_EQ(deleted->size(), 2u);
  EXPECT_EQ((*deleted)[0].id, "b");
  // The whole clip is compared, title and markers included, because after the delete this copy is
  // what the caller has left of the row.
  EXPECT_EQ((*deleted)[1], a);
  EXPECT_FALSE(*library::load_clip(*lib, "a"));
  EXPECT_TRUE(*library::load_clip(*lib, "c"));
  EXPECT_TRUE(library::delete_clip_rows(*lib, {})->empty());
}

// Paths are compared as stored text: case is not folded and a doubled separator is not joined, so
// the caller must ask with the same spelling.
TEST(ClipPaths, ExactTextMatchOnly) {
  TempLibrary lib;
  insert(lib, make_clip("a"));
  EXPECT_TRUE(*library::clip_path_exists(*lib, "/clips/a.mp4"));
  EXPECT_FALSE(*library::clip_path_exists(*lib, "/clips/A.mp4"));
  EXPECT_FALSE(*library::clip_path_exists(*lib, "/clips//a.mp4"));
}

TEST(ClipPaths, FilesAndThumbnailsEachOnceInComponentOrder) {
  TempLibrary lib;
  Clip a = make_clip("a");
  a.path = "/v/b/a.mp4";
  a.thumbnail_path = "/data/thumbnails/a.jpg";
  Clip b = make_clip("b");
  b.path = "/v/b/b.mp4";
  b.thumbnail_path = "/v/b/b.mp4";  // its own picture: listed once
  b.deleted_at = 9;  // trashed items still hold their files
  Clip c = make_clip("c");
  c.path = "/v/b-c/c.mp4";  // "b-c" sorts after "b" by component, before it by text
  for (const auto& clip : {a, b, c}) insert(lib, clip);
  auto files = library::clip_file_paths(*lib);
  ASSERT_TRUE(files);
  // Clip files and thumbnails share one sorted list without repeats. As plain text "/v/b-c" would
  // come before "/v/b/", since "-" is 0x2D and "/" is 0x2F; by component, "b" is a prefix of "b-c"
  // and goes first.
  std::vector<std::filesystem::path> want = {"/data/thumbnails/a.jpg", "/v/b/a.mp4", "/v/b/b.mp4", "/v/b-c/c.mp4"};
  EXPECT_EQ(*files, want);
}

// This differs from std::filesystem's parent_path in its edge cases. A trailing separator is
// ignored, so "/a/b/" gives "/a" and not "/a/b". The root has no parent instead of being its own,
// and a bare name gives no value instead of an empty path.
TEST(ClipPaths, ParentFolderOfRootsBareNamesAndTrailingSeparators) {
  struct Case {
    const char* path;
    std::optional<std::filesystem::path> parent;
  } cases[] = {
      {"/a/b.mp4", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", std::nullopt}, {"b.mp4", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(library::parent_folder(c.path), c.parent);
  }
}

// A file counts as missing only while its folder can be found, so unplugging a drive does not make
// every clip on it look deleted. The bare name has no parent folder to check, so it is left out as
// well.
TEST(ClipPaths, MissingFilesAreListedOnlyWhenTheirFolderIsStillThere) {
  TempLibrary lib;
  auto present = lib.folder.write("v/present.mp4");
  auto folder = lib.folder / "v";
  auto gone_drive = lib.folder / "unplugged";
  struct Row {
    const char* id;
    std::filesystem::path path;
  } rows[] = {
      {"present", present},
      {"deleted", folder / "deleted.mp4"},
      {"whole-folder-gone", gone_drive / "x.mp4"},
      {"bare", "nothing-here.mp4"},
  };
  for (const auto& r : rows) {
    Clip c = make_clip(r.id);
    c.path = r.path;
    insert(lib, c);
  }
  EXPECT_EQ(*library::missing_clip_ids(*lib), Ids{"deleted"});
}

// Failing to examine a file is not proof that it is gone. The system gives up on the looping link
// with an error of its own, so the clip is not listed.
TEST(ClipPaths, FileThatCannotBeExaminedForAnotherReasonIsNotMissing) {
  TempLibrary lib;
  std::filesystem::create_directories(lib.folder / "v");
  // A link that points at itself: examining it fails, but not with "not found".
  auto loop = lib.folder / "v/loop.mp4";
  std::filesystem::create_symlink(loop, loop);
  Clip c = make_clip("loop");
  c.path = loop;
  insert(lib, c);
  EXPECT_EQ(*library::missing_clip_ids(*lib), Ids{});
}

TEST(ClipPaths, FileBehindAFolderWithoutPermissionIsNotMissing) {
  if (libtest::permissions_are_ignored()) GTEST_SKIP() << "running as root: permissions are not enforced";
  TempLibrary lib;
  auto file = lib.folder.write("locked/inner/a.mp4");
  Clip c = make_clip("a");
  c.path = file;
  insert(lib, c);
  // The file still exists but cannot be examined: keep its row and what the user gave it.
  ASSERT_EQ(::chmod((lib.folder / "locked/inner").c_str(), 0), 0);
  auto missing = library::missing_clip_ids(*lib);
  ::chmod((lib.folder / "locked/inner").c_str(), 0755);
  // The folder's permissions are put back before this check. A failed ASSERT returns at once, and
  // a folder left with mode 0 could not be listed or emptied when the temporary library is cleaned
  // up.
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, Ids{});
}

// Only ids that start with the import prefix are gathered, each pair of id and name once: "a" and
// "b" give a single Halo. A row without a name is left out, and so is "valorant", which lacks the
// prefix.
TEST(ClipGames, ImportedNamesAreDistinctAndRekeyMovesTheWholeGame) {
  TempLibrary lib;
  auto add = [&](const char* id, const char* game, std::optional<std::string> name) {
    Clip c = make_clip(id);
    c.game_id = game;
    c.game_name = std::move(name);
    insert(lib, c);
  };
  add("a", "import:halo", "Halo");
  add("b", "import:halo", "Halo");
  add("c", "IMPORT:doom", "Doom");  // LIKE folds ASCII case
  add("d", "import:noname", std::nullopt);
  add("e", "valorant", "Valorant");
  auto names = library::imported_game_names(*lib);
  ASSERT_TRUE(names);
  // Sorted here so that the check does not depend on the order of the query. Upper case sorts
  // before lower case, which puts the IMPORT row first.
  std::sort(names->begin(), names->end());
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(*names, (std::vector<P>{{"IMPORT:doom", "Doom"}, {"import:halo", "Halo"}}));

  // The id and the name change together on both rows of the game. A row left behind would split
  // one game into two, and rows of other games must stay as they are.
  ASSERT_TRUE(library::rekey_game(*lib, "import:halo", "halo-infinite", "Halo Infinite"));
  for (const char* id : {"a", "b"}) {
    EXPECT_EQ(stored(lib, id).game_id, "halo-infinite");
    EXPECT_EQ(stored(lib, id).game_name, "Halo Infinite");
  }
  EXPECT_EQ(stored(lib, "e").game_id, "valorant");
}
