/*
 * Checks that a Clip keeps its meaning as JSON and as a row of the clips table. Most tests insert
 * into a temporary library of their own, load the row back by id and compare; some damage the row
 * with raw SQL in between. The rest cover what happens at the limits: clashing ids and paths,
 * figures too large for a signed column, sums that would overflow, and several threads on one
 * connection.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "library/clip.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "library_support.hpp"

using namespace talvo;
using library::Clip;
using libtest::make_clip;
using libtest::TempLibrary;

namespace {

// The path and thumbnail come from the id, so two different ids never clash on the unique path.
// The quotes in the second marker's label check that the text is escaped when it is stored and
// restored when it is read.
rpc::ClipInfo clip_info(std::string id) {
  rpc::ClipInfo info;
  // The argument is empty or unspecified after the move, so the paths below are built from
  // info.id.
  info.id = std::move(id);
  info.path = "/clips/" + info.id + ".mp4";
  info.thumbnail_path = "/thumbs/" + info.id + ".jpg";
  info.created_at = 1700000000000;
  info.duration_ms = 30000;
  info.width = 1920;
  info.height = 1080;
  info.fps = 60;
  info.size_bytes = 12345678;
  info.video_codec = "h264";
  info.audio_tracks = 2;
  info.game = rpc::GameRef{"valorant", "Valorant", "VALORANT.exe", 42};
  info.trigger = rpc::ClipTrigger::Auto;
  info.markers = {{"kill", "Headshot", 1500}, {"ace", "Ace \"clutch\"", 9000}};
  return info;
}

}  // namespace

TEST(ClipJson, KeysInDeclarationOrderWithNullsForAbsentOptionals) {
  Clip c = make_clip("a");
  // A whole number of frames must still be written with a decimal part, as 60.0.
  c.fps = 60;
  EXPECT_EQ(*library::clip_to_value(c),
            R"({"id":"a","kind":"clip","path":"/clips/a.mp4","thumbnailPath":null,"createdAt":1000,)"
            R"("durationMs":0,"width":0,"height":0,"fps":60.0,"sizeBytes":0,"audioTracks":0,"gameId":null,)"
            R"("gameName":null,"trigger":"hotkey","markers":[],"title":null,"favorite":false,"deletedAt":null})");

  c.title = "Mi jugada";
  c.deleted_at = 5;
  c.favorite = true;
  c.markers = {{"kill", "a\nb", 7}};
  // JSON has no way to write infinity, so the frame rate becomes null and the rest of the clip is
  // written as usual.
  c.fps = std::numeric_limits<double>::infinity();
  EXPECT_EQ(*library::clip_to_value(c),
            R"({"id":"a","kind":"clip","path":"/clips/a.mp4","thumbnailPath":null,"createdAt":1000,)"
            R"("durationMs":0,"width":0,"height":0,"fps":null,"sizeBytes":0,"audioTracks":0,"gameId":null,)"
            R"("gameName":null,"trigger":"hotkey","markers":[{"kind":"kill","label":"a\nb","offsetMs":7}],)"
            R"("title":"Mi jugada","favorite":true,"deletedAt":5})");
}

// The byte 0xff never occurs in UTF-8, so the whole conversion fails. Storing such a path in a row
// does succeed, as a later test shows.
TEST(ClipJson, PathThatIsNotUtf8CannotBeWritten) {
  Clip c = make_clip("a");
  c.path = std::string("/clips/\xff.mp4");
  auto text = library::clip_to_value(c);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().to_string(), "path contains invalid UTF-8 characters");
}

// What the insert hands back must equal what a separate load reads, so callers can use the
// returned clip without loading it again.
TEST(ClipRows, RecordedClipRoundTripsThroughTheRow) {
  TempLibrary lib;
  auto info = clip_info("c1");
  auto stored = library::insert_recorded_clip(*lib, info, "auto");
  ASSERT_TRUE(stored) << stored.error().to_string();
  EXPECT_EQ(stored->kind, "clip");
  EXPECT_EQ(stored->trigger, "auto");
  EXPECT_EQ(stored->game_id, "valorant");
  EXPECT_EQ(stored->game_name, "Valorant");
  EXPECT_EQ(stored->markers, info.markers);
  EXPECT_FALSE(stored->title);
  EXPECT_FALSE(stored->favorite);

  // The result has two layers: the outer one tells whether the read worked, the inner one whether
  // the row exists. That is why both are checked before the clip is compared.
  auto loaded = library::load_clip(*lib, "c1");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(*loaded);
  EXPECT_EQ(**loaded, *stored);
}

// A session is marked by its trigger alone; its kind is still "clip".
TEST(ClipRows, ClipWithoutGameStoresNulls) {
  TempLibrary lib;
  auto info = clip_info("c1");
  info.game.reset();
  info.trigger = rpc::ClipTrigger::Session;
  auto stored = library::insert_recorded_clip(*lib, info, "session");
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->game_id);
  EXPECT_EQ(stored->trigger, "session");
  EXPECT_EQ(stored->kind, "clip");
  auto loaded = library::load_clip(*lib, "c1");
  EXPECT_FALSE((*loaded)->game_id);
  EXPECT_FALSE((*loaded)->game_name);
}

// The size is taken from the file on disk, here 321 bytes, and the image's own path serves as the
// thumbnail.
TEST(ClipRows, ScreenshotIsItsOwnThumbnailWithTheFileSize) {
  TempLibrary lib;
  auto image = lib.folder.write("shots/a.png", std::string(321, 'p'));
  rpc::ScreenshotInfo info{image, 77, rpc::GameRef{"desktop", "Escritorio", "", 0}};
  auto shot = library::insert_screenshot(*lib, "s1", info);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->kind, "screenshot");
  EXPECT_EQ(shot->trigger, "hotkey");
  EXPECT_EQ(shot->thumbnail_path, image);
  EXPECT_EQ(shot->size_bytes, 321u);
  EXPECT_EQ(shot->duration_ms, 0u);
  EXPECT_EQ(shot->width, 0u);
  EXPECT_EQ(shot->fps, 0.0);
  EXPECT_EQ(shot->game_id, "desktop");

  // A file that can't be found doesn't stop the insert: the row is stored with size 0.
  rpc::ScreenshotInfo gone{lib.folder / "shots/missing.png", 78, std::nullopt};
  auto missing = library::insert_screenshot(*lib, "s2", gone);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->size_bytes, 0u);
  EXPECT_TRUE(*library::load_clip(*lib, "s2"));
}

// Neither the new path nor the missing title of the second clip reaches the table. Callers must
// use the returned clip, since it can differ from the one they passed.
TEST(ClipRows, SameIdTwiceKeepsTheStoredRowAndGivesItBack) {
  TempLibrary lib;
  Clip first = make_clip("dup");
  first.title = "original";
  ASSERT_TRUE(library::insert_clip(*lib, first));
  Clip again = make_clip("dup");
  again.path = "/elsewhere/dup.mp4";
  auto second = library::insert_clip(*lib, again);
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(*second, first);
  EXPECT_EQ(**library::load_clip(*lib, "dup"), first);

  // Re-delivery from the recorder is a success too, and shows what is stored.
  auto info = clip_info("dup");
  auto redelivered = library::insert_recorded_clip(*lib, info, "auto");
  ASSERT_TRUE(redelivered);
  EXPECT_EQ(redelivered->title, "original");
}

// Only a repeated id is forgiven. A path that already belongs to another id is an error with
// SQLite's own message, and no row is left behind for "b".
TEST(ClipRows, SamePathUnderAnotherIdFailsWithTheConstraintMessage) {
  TempLibrary lib;
  ASSERT_TRUE(library::insert_clip(*lib, make_clip("a")));
  Clip other = make_clip("b");
  other.path = "/clips/a.mp4";
  auto r = library::insert_clip(*lib, other);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "UNIQUE constraint failed: clips.path");
  EXPECT_FALSE(*library::load_clip(*lib, "b"));
}

// SQLite's integers are signed and 64 bits wide. Read as signed, the bits of the first figure,
// 2^64 - 5, are -5, so a range check on these two columns would refuse values that must come back
// whole.
TEST(ClipRows, UnsignedFiguresAboveTheSignedRangeComeBackUnchanged) {
  TempLibrary lib;
  Clip c = make_clip("big");
  c.size_bytes = std::numeric_limits<uint64_t>::max() - 4;
  c.duration_ms = (uint64_t{1} << 63) + 9;
  ASSERT_TRUE(library::insert_clip(*lib, c));
  auto loaded = library::load_clip(*lib, "big");
  EXPECT_EQ((*loaded)->size_bytes, c.size_bytes);
  EXPECT_EQ((*loaded)->duration_ms, c.duration_ms);
}

// The single bad byte becomes the three bytes EF BF BD, which are U+FFFD in UTF-8, so the path
// read back differs from the one given.
TEST(ClipRows, PathBytesThatAreNotUtf8AreStoredAsReplacementCharacters) {
  TempLibrary lib;
  Clip c = make_clip("bad");
  c.path = std::string("/clips/\xff.mp4");
  ASSERT_TRUE(library::insert_clip(*lib, c));
  EXPECT_EQ((*library::load_clip(*lib, "bad"))->path.native(), "/clips/\xef\xbf\xbd.mp4");
}

TEST(ClipRows, LoadOfUnknownIdIsNone) {
  TempLibrary lib;
  auto r = library::load_clip(*lib, "nope");
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

// Markers that don't parse cost only the markers, and any nonzero favorite counts as true. Other
// columns must hold the right type and range: 4294967296 is 2^32, one more than 32 bits can hold,
// and the blob x'41' is refused as a title although its byte is the letter A.
TEST(ClipRows, DamagedRowsReadOrFailByColumn) {
  struct Case {
    const char* set;
    const char* error;  // empty: the row reads
  } cases[] = {
      {"markers = 'not json'", ""},
      {"markers = '{\"kind\":\"a\"}'", ""},
      {"markers = '[{\"kind\":\"a\",\"label\":\"b\",\"label\":\"c\",\"offsetMs\":1}]'", ""},
      {"favorite = 2", ""},
      {"width = -1", "column width: value -1 out of range"},
      {"height = 4294967296", "column height: value 4294967296 out of range"},
      {"audio_tracks = 'two'", "column audio_tracks: expected integer, found text"},
      {"created_at = 1.5", "column created_at: expected integer, found real"},
      {"fps = 30", ""},
      {"fps = 'x'", "column fps: expected real, found text"},
      {"title = x'41'", "column title: expected text, found blob"},
      {"game_id = NULL, game_name = NULL", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    // A new library for each case keeps one kind of damage from reaching the next, and lets the
    // UPDATE go without a WHERE, as there is just one row.
    TempLibrary lib;
    Clip clip = make_clip("r");
    // The row starts with a marker, so an empty list later shows that the damaged text was read as
    // none.
    clip.markers = {{"kill", "k", 1}};
    ASSERT_TRUE(library::insert_clip(*lib, clip));
    lib.exec(std::string("UPDATE clips SET ") + c.set);
    auto loaded = library::load_clip(*lib, "r");
    if (*c.error) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().to_string(), c.error);
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_TRUE(*loaded);
    std::string_view set = c.set;
    if (set.starts_with("markers")) {
      EXPECT_TRUE((*loaded)->markers.empty());
    }
    if (set.starts_with("favorite")) {
      EXPECT_TRUE((*loaded)->favorite);
    }
    if (set.starts_with("fps")) {
      EXPECT_EQ((*loaded)->fps, 30.0);
    }
  }
}

// With plain addition kMax - 5 plus 6 would wrap round to 0. Each pair is added in both orders,
// since the check for overflow must not depend on which side is the larger.
TEST(ClipSizes, SumsSaturateInsteadOfWrapping) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t a, b, sum;
  } cases[] = {{0, 0, 0}, {1, 2, 3}, {kMax, 0, kMax}, {kMax, 1, kMax}, {kMax - 5, 5, kMax}, {kMax - 5, 6, kMax}};
  for (auto c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(library::add_sizes(c.a, c.b), c.sum);
    EXPECT_EQ(library::add_sizes(c.b, c.a), c.sum);
  }
  std::vector<Clip> clips(3, make_clip("x"));
  // Two halves of kMax, rounded down, make kMax - 1, which still fits. The last 10 would wrap the
  // sum round to 8, so the running total has to stop at kMax.
  clips[0].size_bytes = kMax / 2;
  clips[1].size_bytes = kMax / 2;
  clips[2].size_bytes = 10;
  EXPECT_EQ(library::total_size(clips), kMax);
}

// The connection is opened without SQLite's own mutex: only the Database lock
// keeps threads apart, so concurrent writers and readers must all succeed.
TEST(ClipRows, ConcurrentInsertsAndListsShareTheOneConnection) {
  TempLibrary lib;
  constexpr int kThreads = 4;
  constexpr int kEach = 60;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The thread number keeps the ids, and with them the paths, apart. A repeated id would
        // count as a success without adding a row, and the final count would fall short of 240.
        auto id = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (!library::insert_clip(*lib, make_clip(id, i))) ++failures;
        if (i % 10 == 0 && !library::query_clips(*lib, library::ClipQuery{})) ++failures;
      }
    });
  }
  // All threads must have ended before the count is read and before the library they use is
  // destroyed.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(library::query_clips(*lib, library::ClipQuery{})->size(), std::size_t{kThreads * kEach});
}
