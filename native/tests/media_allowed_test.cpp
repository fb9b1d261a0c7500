/*
 * Checks which media paths are let through, and that the answer is the file's canonical path or
 * nothing. A path passes if it leads into the clip folder or a library folder, if it is written
 * exactly as a stored clip's path, or if it resolves to a file picked for the editor. The fixture
 * gives each test real folders and a database of its own, and passes its settings on at each call,
 * so a test can change them first. The last test takes the folder comparison alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "editor/path_under.hpp"
#include "library/clip_rows.hpp"
#include "library/media_allowed.hpp"
#include "library/projects.hpp"
#include "library_support.hpp"
#include "settings/app_settings.hpp"

using namespace talvo;
using libtest::make_clip;
using libtest::TempLibrary;
namespace fs = std::filesystem;

namespace {

struct MediaAllowed : ::testing::Test {
  TempLibrary lib;
  // Resolved up front because the system's temporary folder may lie behind a link, and the answers
  // are compared with paths built from this one.
  fs::path root = fs::canonical(lib.folder.path());
  fs::path clips = root / "clips";
  fs::path library_a = root / "libA";
  fs::path outside = root / "outside";
  // Must come after the folders above, since make_settings() reads them and creates all but
  // "gone".
  settings::AppSettings settings = make_settings();

  settings::AppSettings make_settings() {
    settings::AppSettings s;
    s.recorder.clip_folder = clips;
    s.library_folders = {root / "gone", library_a};
    fs::create_directories(clips);
    fs::create_directories(library_a);
    fs::create_directories(outside);
    return s;
  }
  fs::path file(const fs::path& p) {
    fs::create_directories(p.parent_path());
    lib.folder.write(fs::relative(p, lib.folder.path()).string(), "media");
    return p;
  }
  std::optional<fs::path> allowed(const fs::path& p) { return library::media_allowed(*lib, settings, p); }
};

}  // namespace

TEST_F(MediaAllowed, RefusesWhatIsNotAnAbsoluteRegularMediaFile) {
  auto text = file(clips / "notes.txt");
  // This folder and the pipe below bear media names, so only their kind can refuse them.
  fs::create_directories(clips / "folder.mp4");
  ASSERT_EQ(::mkfifo((clips / "pipe.mp4").c_str(), 0600), 0);
  file(clips / "rel.mp4");
  struct Case {
    const char* why;
    fs::path path;
  } cases[] = {
      {"relative", "clips/rel.mp4"},
      {"folder", clips / "folder.mp4"},
      {"missing", clips / "missing.mp4"},
      {"not media", text},
      {"pipe", clips / "pipe.mp4"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(allowed(c.path));
  }
}

TEST_F(MediaAllowed, FilesInsideTheClipFolderOrALibraryFolderGiveTheirCanonicalPath) {
  auto in_clips = file(clips / "a.mp4");
  // Covers a file several levels down and an extension in capitals.
  auto deep = file(library_a / "x/y/z/b.MKV");
  EXPECT_EQ(allowed(in_clips), in_clips);
  EXPECT_EQ(allowed(clips / "./a.mp4"), in_clips);
  // The first library folder no longer exists and is skipped.
  EXPECT_EQ(allowed(deep), deep);
  EXPECT_FALSE(allowed(file(outside / "c.mp4")));
  // A folder whose name merely starts like the clip folder is not inside it.
  EXPECT_FALSE(allowed(file(root / "clips2/d.mp4")));
}

// The link is resolved before the folders are compared. One inside the clip folder that leads out
// is refused; one outside that leads in passes, and the answer is the target's path.
TEST_F(MediaAllowed, LinksAreJudgedByWhereTheyLead) {
  auto secret = file(outside / "secret.mp4");
  fs::create_symlink(secret, clips / "link.mp4");
  EXPECT_FALSE(allowed(clips / "link.mp4"));
  auto real = file(clips / "real.mp4");
  fs::create_symlink(real, outside / "to-real.mp4");
  EXPECT_EQ(allowed(outside / "to-real.mp4"), real);
}

TEST_F(MediaAllowed, StoredClipIsAllowedOnlyAsWrittenWhereverItLies) {
  auto video = file(outside / "clip.mp4");
  auto clip = make_clip("a");
  clip.path = video;
  ASSERT_TRUE(library::insert_clip(*lib, clip));
  EXPECT_EQ(allowed(video), video);
  // The same file written another way is not the stored clip.
  EXPECT_FALSE(allowed(outside / "." / "clip.mp4"));
  EXPECT_FALSE(allowed(root / "outside/../outside/clip.mp4"));
}

TEST_F(MediaAllowed, PickedFileIsAllowedUnderAnyFormThatResolvesToIt) {
  auto picked = file(outside / "song.mp3");
  ASSERT_TRUE(library::add_editor_media(*lib, picked.native(), 1));
  EXPECT_EQ(allowed(picked), picked);
  EXPECT_EQ(allowed(outside / "./song.mp3"), picked);
  // Here the path is resolved before it is looked up, so even a linked folder on the way leads to
  // the picked file.
  fs::create_symlink(outside, root / "alias");
  EXPECT_EQ(allowed(root / "alias/song.mp3"), picked);
}

TEST_F(MediaAllowed, ClipFolderThatCannotBeResolvedAllowsNothingByItself) {
  auto video = file(clips / "a.mp4");
  settings.recorder.clip_folder = root / "nowhere";
  // Cleared so that no other folder could let the video pass.
  settings.library_folders.clear();
  EXPECT_FALSE(allowed(video));
}

// A folder counts as under itself, and "ab" is not under "a" although the text begins alike. A
// folder that cannot be resolved is skipped, even for a path written beneath it, while the path
// being judged need not exist.
TEST(PathUnderAny, ComponentWiseAgainstEachResolvableFolder) {
  libtest::TempFolder tmp;
  auto root = fs::canonical(tmp.path());
  fs::create_directories(root / "a/b");
  fs::create_directories(root / "ab");
  EXPECT_TRUE(editor::path_under_any({root / "missing", root / "a"}, root / "a/b/c.mp4"));
  EXPECT_TRUE(editor::path_under_any({root / "a"}, root / "a"));
  EXPECT_FALSE(editor::path_under_any({root / "a"}, root / "ab/c.mp4"));
  EXPECT_FALSE(editor::path_under_any({}, root / "a/c.mp4"));
  EXPECT_FALSE(editor::path_under_any({root / "missing"}, root / "missing/c.mp4"));
}
