// Start-up housekeeping on a fixture library, and the share work folders
// aged with real file times.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "library/clip_rows.hpp"
#include "library/housekeeping.hpp"
#include "library/share_cleanup.hpp"
#include "library_host_fake.hpp"

namespace talvo::library {
namespace {

namespace fs = std::filesystem;
using libtest::FakeLibraryHost;
using libtest::TempFolder;
using std::chrono::system_clock;

constexpr int64_t kNow = 1'750'000'000'000;  // a fixed present, Unix ms
// 24 * 60 * 60 * 1000 ms, the same unit as kNow and deleted_at.
constexpr int64_t kDay = 86'400'000;
// Spelled as event_lines() joins it: the event's name, a space, then the payload as JSON.
constexpr auto kHousekeepingEvent = R"(library://changed {"reason":"housekeeping","clip":null})";

// A library for one run of housekeeping: a fixture of its own, so that a
// table of cases can make one per case.
struct Housekept {
  FakeLibraryHost host;
  // Must stay below host, since members are initialised in order and this reads the folder that
  // the host's constructor sets. It is the "clips" folder inside the temporary one, so put() with
  // "clips/..." writes into it.
  fs::path clips = host.settings.recorder.clip_folder;

  // Writes a real one-byte file and inserts the row for it. The tweak runs between the two, so it
  // can change any field before it is stored. It is a plain function pointer, so the lambdas
  // passed here cannot capture. Without a tweak the clip is a hotkey recording that is not in the
  // trash.
  Clip put(std::string id, std::string relative, void (*tweak)(Clip&) = nullptr) {
    auto c = libtest::make_clip(std::move(id));
    c.path = host.lib.folder.write(relative);
    if (tweak) tweak(c);
    auto r = insert_clip(*host.lib.db, c);
    EXPECT_TRUE(r) << r.error().to_string();
    return c;
  }
  // The outer result is opened unchecked and has_value() asks about the row inside it, so call
  // this only while the clips table can be read.
  bool has_row(std::string_view id) { return load_clip(*host.lib.db, id)->has_value(); }
};

struct HousekeepingFixture : ::testing::Test, Housekept {};

// The cutoff is kNow less 30 days, 1'747'408'000'000. "over" lies one millisecond before it and
// goes, "exact" equals it and stays. "kept" was created at 1000 ms, far earlier, but never
// trashed, so the age of the clip itself does not count.
TEST_F(HousekeepingFixture, TrashIsPurgedStrictlyBeforeTheCutoff) {
  host.settings.trash_days = 30;
  auto over = put("over", "clips/over.mp4");
  auto exact = put("exact", "clips/exact.mp4");
  auto kept = put("kept", "clips/kept.mp4");
  host.lib.exec("UPDATE clips SET deleted_at = " + std::to_string(kNow - 30 * kDay - 1) + " WHERE id = 'over'");
  host.lib.exec("UPDATE clips SET deleted_at = " + std::to_string(kNow - 30 * kDay) + " WHERE id = 'exact'");
  run_housekeeping(host, kNow);
  EXPECT_FALSE(has_row("over"));
  EXPECT_FALSE(fs::exists(over.path));
  EXPECT_TRUE(has_row("exact")) << "exactly trashDays old stays until the next start";
  EXPECT_TRUE(fs::exists(exact.path));
  EXPECT_TRUE(has_row("kept"));
}

// With zero days the cutoff is kNow itself: kNow - 1 is before it and goes, kNow is not and stays.
// Zero does not turn purging off.
TEST_F(HousekeepingFixture, ZeroTrashDaysPurgesEverythingTrashedBeforeThePresent) {
  host.settings.trash_days = 0;
  put("past", "clips/p.mp4", [](Clip& c) { c.deleted_at = kNow - 1; });
  put("now", "clips/n.mp4", [](Clip& c) { c.deleted_at = kNow; });
  run_housekeeping(host, kNow);
  EXPECT_FALSE(has_row("past"));
  EXPECT_TRUE(has_row("now"));
}

TEST_F(HousekeepingFixture, PurgedImportKeepsItsVideoButLosesItsThumbnail) {
  auto imported = put("imp", "Videos/Other/x.mp4", [](Clip& c) {
    // This trigger marks a video the user already had elsewhere, so a purge may take the row and
    // the thumbnail made for it but not the file.
    c.trigger = "import";
    c.deleted_at = 1;
  });
  auto thumb = host.lib.folder.write("thumbnails/imp.jpg");
  // The tweak cannot capture the thumbnail's path, so the column is filled in by SQL once the row
  // exists.
  host.lib.exec("UPDATE clips SET thumbnail_path = '" + thumb.string() + "' WHERE id = 'imp'");
  run_housekeeping(host, kNow);
  EXPECT_FALSE(has_row("imp"));
  EXPECT_TRUE(fs::exists(imported.path));
  EXPECT_FALSE(fs::exists(thumb));
}

// The climb stops at the clip folder: "Game" is removed once empty, while "clips", just as empty
// afterwards, stays for the next recording.
TEST_F(HousekeepingFixture, PurgedRecordingTakesItsEmptiedGameFolder) {
  auto c = put("rec", "clips/Game/a.mp4", [](Clip& c) { c.deleted_at = 1; });
  run_housekeeping(host, kNow);
  EXPECT_FALSE(fs::exists(c.path));
  EXPECT_FALSE(fs::exists(clips / "Game"));
  EXPECT_TRUE(fs::is_directory(clips));
}

TEST_F(HousekeepingFixture, VanishedFilesLoseTheirRowsButADisconnectedDriveKeepsThem) {
  // Trashed at kNow, this clip is not before the cutoff even with zero trash days, so only the
  // check for vanished files can take its row.
  auto gone = put("gone", "clips/Game/gone.mp4", [](Clip& c) { c.deleted_at = kNow; });
  auto thumb = host.lib.folder.write("thumbnails/gone.jpg");
  host.lib.exec("UPDATE clips SET thumbnail_path = '" + thumb.string() + "' WHERE id = 'gone'");
  auto offline = put("offline", "drive/Clips/x.mp4", [](Clip& c) { c.trigger = "import"; });
  auto here = put("here", "clips/here.mp4");
  // The file goes but its folder stays, which is what tells a deleted video from a drive that is
  // away.
  fs::remove(gone.path);
  fs::remove_all(host.lib.folder / "drive");  // the whole drive is away, folder and all

  run_housekeeping(host, kNow);
  EXPECT_FALSE(has_row("gone"));
  EXPECT_FALSE(fs::exists(thumb));
  EXPECT_TRUE(fs::is_directory(clips / "Game")) << "no folder is removed for a vanished file";
  EXPECT_TRUE(has_row("offline"));
  EXPECT_TRUE(has_row("here"));
}

// Two rows share one imported id, so the change has to reach every row of that game and not just
// the first. The match is made on the stored game name: "nameless" has an id that spells a game
// but no name, and is left alone.
TEST_F(HousekeepingFixture, ImportedGamesTakeTheirCatalogueIdentityOnceKnown) {
  // "Counter Strike 2" is how a folder may spell a catalogue game.
  put("a", "v/a.mp4", [](Clip& c) {
    c.trigger = "import";
    c.game_id = "import:counter strike 2";
    c.game_name = "Counter Strike 2";
  });
  put("b", "v/b.mp4", [](Clip& c) {
    c.trigger = "import";
    c.game_id = "import:counter strike 2";
    c.game_name = "Counter Strike 2";
  });
  put("unknown", "v/c.mp4", [](Clip& c) {
    c.trigger = "import";
    c.game_id = "import:night raid";
    c.game_name = "Night Raid";
  });
  put("nameless", "v/d.mp4", [](Clip& c) {
    c.trigger = "import";
    c.game_id = "import:dota 2";
  });
  run_housekeeping(host, kNow);
  for (auto id : {"a", "b"}) {
    // Moves the optional out of the temporary result, so the checks below read a copy that is
    // still alive.
    auto c = *load_clip(*host.lib.db, id);
    EXPECT_EQ(c->game_id, "cs2");
    EXPECT_EQ(c->game_name, "Counter-Strike 2");
  }
  EXPECT_EQ((*load_clip(*host.lib.db, "unknown"))->game_id, "import:night raid");
  EXPECT_EQ((*load_clip(*host.lib.db, "nameless"))->game_id, "import:dota 2");
}

// One announcement when a step changed a row, none when nothing changed:
// every page that hears it asks for its lists again.
TEST_F(HousekeepingFixture, AnnouncesOnlyARealChange) {
  // Each case arranges its own library through the function pointer, then says whether the run
  // must announce a change.
  struct Case {
    const char* what;
    void (*arrange)(Housekept&);
    bool announced;
  };
  const Case cases[] = {
      {"nothing to do", [](Housekept& f) { f.put("here", "clips/here.mp4"); }, false},
      {"trash not yet expired, a drive away, an unknown imported game",
       [](Housekept& f) {
         // Set outright so that the clip trashed one day ago stays well within the limit, whatever
         // the default is.
         f.host.settings.trash_days = 30;
         f.put("young", "clips/young.mp4", [](Clip& c) { c.deleted_at = kNow - kDay; });
         f.put("offline", "drive/x.mp4", [](Clip& c) { c.trigger = "import"; });
         fs::remove_all(f.host.lib.folder / "drive");
         f.put("unknown", "v/c.mp4", [](Clip& c) {
           c.trigger = "import";
           c.game_id = "import:night raid";
           c.game_name = "Night Raid";
         });
       },
       false},
      {"a trashed clip expired",
       [](Housekept& f) { f.put("old", "clips/old.mp4", [](Clip& c) { c.deleted_at = 1; }); }, true},
      {"a clip's file vanished", [](Housekept& f) { fs::remove(f.put("gone", "clips/gone.mp4").path); },
       true},
      {"an imported game became known",
       [](Housekept& f) {
         f.put("a", "v/a.mp4", [](Clip& c) {
           c.trigger = "import";
           c.game_id = "import:counter strike 2";
           c.game_name = "Counter Strike 2";
         });
       },
       true},
      {"all three at once",
       [](Housekept& f) {
         f.put("old", "clips/old.mp4", [](Clip& c) { c.deleted_at = 1; });
         fs::remove(f.put("gone", "clips/gone.mp4").path);
         f.put("a", "v/a.mp4", [](Clip& c) {
           c.trigger = "import";
           c.game_id = "import:counter strike 2";
           c.game_name = "Counter Strike 2";
         });
       },
       true},
  };
  for (const auto& c : cases) {
    // Made inside the loop, so each case starts with an empty database and folder and both are
    // removed before the next.
    Housekept f;
    c.arrange(f);
    run_housekeeping(f.host, kNow);
    // The whole list of events is compared, so three changed steps must still give one event, and
    // an event of another name would fail too.
    auto expected = c.announced ? std::vector<std::string>{kHousekeepingEvent} : std::vector<std::string>{};
    EXPECT_EQ(f.host.event_lines(), expected) << c.what;
    // A second start finds the work done: nothing more to tell.
    f.host.events.clear();
    run_housekeeping(f.host, kNow);
    EXPECT_EQ(f.host.event_lines(), std::vector<std::string>{}) << c.what << ", at the next start";
  }
}

TEST_F(HousekeepingFixture, ABrokenDatabaseStillCleansTheShareFolderAndTellsNoChange) {
  fs::create_directories(host.data / "share/empty");
  // Makes every query on clips fail while the database stays open. The share folder must be
  // cleaned even so, as it does not depend on the rows.
  host.lib.exec("DROP TABLE clips");
  run_housekeeping(host, kNow);
  EXPECT_FALSE(fs::exists(host.data / "share/empty"));
  EXPECT_EQ(host.event_lines(), std::vector<std::string>{}) << "nothing could be read, so nothing changed";
}

// Share folders: file times set on the real files, the present pinned.
struct ShareFixture : ::testing::Test {
  TempFolder data;
  // The same moment as kNow, in seconds.
  system_clock::time_point now = system_clock::time_point(std::chrono::seconds(1'750'000'000));

  // Writes first and dates afterwards, since writing stamps the file with the real clock. A
  // negative age puts it in the future: -30 s gives now + 30 s.
  fs::path file(std::string relative, system_clock::duration age) {
    auto p = data.write("share/" + relative);
    set_time(p, now - age);
    return p;
  }
  // Sets the access and modification times of the entry itself. One nanosecond over three days
  // before now splits into 1'749'740'799 s and 999'999'999 ns, so nothing is rounded on the way.
  static void set_time(const fs::path& p, system_clock::time_point at) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
    // Without AT_SYMLINK_NOFOLLOW a link's target would be dated instead of the link. ASSERT
    // returns from the function, which is why it must stay void.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // Follows links, so a link whose target is gone also counts as not kept.
  bool kept(std::string name) { return fs::exists(data / "share" / name); }
};

using std::chrono::hours;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The limit is 72 hours, measured on the newest entry: "young" holds a file of 48 hours and so
// keeps its ten-day-old one as well. An empty folder has no entry to keep it, and a date after now
// does not count as young.
TEST_F(ShareFixture, WorkFoldersGoWhenEmptyOldOrDatedInTheFuture) {
  fs::create_directories(data / "share/empty");
  file("old/copy.mp4", hours(72) + seconds(1));
  file("young/copy.mp4", hours(48));
  file("young/stale.part", hours(24 * 10));
  file("future/copy.mp4", -seconds(30));
  file("loose.mp4", hours(24 * 30));
  clean_share_folder(data.path(), now);
  EXPECT_FALSE(kept("empty"));
  EXPECT_FALSE(kept("old"));
  EXPECT_TRUE(kept("young")) << "the newest entry decides, older ones beside it do not";
  EXPECT_TRUE(kept("young/stale.part"));
  EXPECT_FALSE(kept("future"));
  EXPECT_TRUE(kept("loose.mp4")) << "a plain file directly in share is not a work folder";
}

// 259'200 s is 3 * 86'400, and the limit itself still stays. The extra nanosecond needs a system
// clock that counts in nanoseconds, as on Linux with libstdc++; a coarser one would not accept it.
TEST_F(ShareFixture, ExactlyThreeDaysStaysAndOneNanosecondMoreGoes) {
  file("exact/copy.mp4", seconds(259'200));
  file("over/copy.mp4", seconds(259'200) + nanoseconds(1));
  clean_share_folder(data.path(), now);
  EXPECT_TRUE(kept("exact"));
  EXPECT_FALSE(kept("over"));
}

TEST_F(ShareFixture, ASubFolderCountsByItsOwnTimeNotItsContents) {
  file("nested/inner/new.mp4", seconds(1));
  // Dated after the file is written, because creating an entry in a folder renews that folder's
  // time. The file inside is one second old and must not save "nested".
  set_time(data / "share/nested/inner", now - hours(24 * 5));
  clean_share_folder(data.path(), now);
  EXPECT_FALSE(kept("nested"));
}

TEST_F(ShareFixture, ALinkedWorkFolderGoesAsALinkAndItsTargetStays) {
  auto target = data.write("elsewhere/precious.mp4");
  set_time(target, now - hours(24 * 9));
  fs::create_directories(data / "share");
  fs::create_directory_symlink(data / "elsewhere", data / "share/link");
  clean_share_folder(data.path(), now);
  // symlink_status looks at the link itself; exists() on the path alone would also be false for a
  // link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "share/link")));
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(ShareFixture, ALinkInsideAnOldWorkFolderTakesNotItsTarget) {
  auto target = data.write("elsewhere/precious.mp4");
  file("old/copy.mp4", hours(24 * 9));
  fs::create_symlink(data / "elsewhere", data / "share/old/to-elsewhere");
  // A new link carries the real clock's time, so it is dated back as well, or it would be the
  // newest entry and decide for the whole folder. Removal must then unlink it without going into
  // "elsewhere".
  set_time(data / "share/old/to-elsewhere", now - hours(24 * 9));
  clean_share_folder(data.path(), now);
  EXPECT_FALSE(kept("old"));
  EXPECT_TRUE(fs::exists(target));
}

// Passes when the call returns without throwing; there is nothing else to check.
TEST_F(ShareFixture, MissingShareFolderIsNoError) { clean_share_folder(data.path(), now); }

TEST_F(ShareFixture, RealClockKeepsAFreshCopy) {
  data.write("share/fresh/copy.mp4");
  // Without a time the call uses the real clock, so the copy is written directly and not through
  // file(), which dates from the pinned one.
  clean_share_folder(data.path());
  EXPECT_TRUE(kept("fresh"));
}

}  // namespace
}  // namespace talvo::library
