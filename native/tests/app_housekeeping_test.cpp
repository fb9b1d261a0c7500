/*
 * Runs the library's periodic clean-up and the clean-up of the share folder against real files in
 * a temporary folder. The Housekeeping tests put rows straight into the core's database, call
 * run_housekeeping, then look at three places: the rows, the disk and the events caught by the
 * fake shell. Rows have to be complete before the run, since it works from what is stored. The
 * share folder test needs no core and passes its own clock value, so exact age limits can be
 * checked.
 */
#include "app_support.hpp"

#include "app/housekeeping.hpp"
#include "app/library_commands.hpp"
#include "library/clip_edits.hpp"
#include "library/clip_rows.hpp"
#include "settings/games_catalogue.hpp"

namespace app = talvo::app;
namespace library = talvo::library;
using talvo::apptest::CoreFixture;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kDayMs = 86'400'000;

class Housekeeping : public CoreFixture {
 protected:
  // Without a trashed time the clip counts as live. The clip is returned so a test can alter its
  // copy and store it again under the same id.
  library::Clip add(std::string id, std::filesystem::path path, std::optional<int64_t> trashed = std::nullopt,
                    std::string trigger = "hotkey") {
    library::Clip c;
    c.id = std::move(id);
    c.kind = "clip";
    c.path = std::move(path);
    c.trigger = std::move(trigger);
    c.deleted_at = trashed;
    EXPECT_TRUE(library::insert_clip(*state->db, c).ok());
    return c;
  }
  bool stored(const std::string& id) { return library::load_clip(*state->db, id).value().has_value(); }
};

}  // namespace

TEST_F(Housekeeping, PurgesExpiredTrashDropsVanishedRowsAndSaysSoOnce) {
  state->settings->value.recorder.clip_folder = temp / "clips";
  int64_t now = app::now_unix_ms();
  // One millisecond past thirty days, so this row goes with its file. The next one is a minute
  // short of the limit, which leaves time for the test to run, because run_housekeeping is given
  // no time.
  add("expired", temp.write("clips/Game/e.mp4"), now - 30 * kDayMs - 1);
  add("recent", temp.write("clips/r.mp4"), now - 30 * kDayMs + 60'000);
  auto imported = add("imported", temp.write("other/i.mp4"), now - 31 * kDayMs, "import");
  imported.thumbnail_path = temp.write("data/thumbnails/imported.jpg");
  // Thumbnail paths are stored when the row is made: store it again with one.
  ASSERT_TRUE(library::delete_clip_rows(*state->db, {"imported"}).ok());
  ASSERT_TRUE(library::insert_clip(*state->db, imported).ok());
  // The clips folder exists but the file doesn't, so the row is dropped. For the next clip the
  // whole folder is missing, as with an unplugged drive, and its row has to stay.
  add("vanished", temp / "clips" / "gone.mp4");
  add("offline", temp / "unplugged" / "x.mp4");

  app::run_housekeeping(app);
  EXPECT_FALSE(stored("expired"));
  // Its one clip was deleted, and the emptied folder goes too.
  EXPECT_FALSE(std::filesystem::exists(temp / "clips" / "Game"));
  EXPECT_TRUE(stored("recent"));
  EXPECT_FALSE(stored("imported"));
  // An imported clip loses its row and its thumbnail, but the user's own file stays.
  EXPECT_TRUE(std::filesystem::exists(temp / "other" / "i.mp4"));
  EXPECT_FALSE(std::filesystem::exists(*imported.thumbnail_path));
  EXPECT_FALSE(stored("vanished"));
  EXPECT_TRUE(stored("offline"));
  auto changed = shell.events("library://changed");
  // Three rows went in this run, yet the pages get a single event.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].text, R"({"reason":"housekeeping","clip":null})");
}

TEST_F(Housekeeping, ImportedGamesTakeTheirCatalogueIdentity) {
  const auto& catalogue = talvo::settings::games_catalogue();
  if (catalogue.empty()) GTEST_SKIP() << "no games catalogue";
  const auto& game = catalogue.front();
  auto c = add("i", temp.write("imports/a.mp4"), std::nullopt, "import");
  // An import knows the game by a key made from its name; the run replaces that id with the
  // catalogue's own.
  c.game_id = "import:" + talvo::settings::game_name_key(game.name);
  c.game_name = game.name;
  ASSERT_TRUE(library::delete_clip_rows(*state->db, {"i"}).ok());
  ASSERT_TRUE(library::insert_clip(*state->db, c).ok());
  app::run_housekeeping(app);
  auto row = library::load_clip(*state->db, "i").value();
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->game_id, game.id);
  EXPECT_EQ(row->game_name, game.name);
}

TEST(ShareFolder, OldEmptyAndFutureWorkFoldersGo) {
  talvo::libtest::TempFolder data;
  auto now = std::filesystem::file_time_type::clock::now();
  auto stamp = [&](const std::filesystem::path& p, std::filesystem::file_time_type t) {
    std::filesystem::last_write_time(p, t);
  };
  std::filesystem::create_directories(data / "share" / "empty");
  stamp(data.write("share/old/copy.mp4"), now - 259'201s);
  // A folder is as old as its newest file: 48 hours keeps this one, although the file beside it is
  // 100 hours old.
  stamp(data.write("share/fresh/copy.mp4"), now - 48h);
  stamp(data.write("share/fresh/older.mp4"), now - 100h);
  // 259,200 seconds is 72 hours. Exactly that age is kept, one second more is removed.
  stamp(data.write("share/edge/copy.mp4"), now - 259'200s);
  stamp(data.write("share/future/copy.mp4"), now + 1h);
  // A file lying directly in share stays whatever its age.
  stamp(data.write("share/loose.mp4"), now - 1000h);
  app::clean_share_folder(data.path(), now);
  for (auto [name, kept] : {std::pair{"empty", false}, std::pair{"old", false}, std::pair{"fresh", true},
                            std::pair{"edge", true}, std::pair{"future", false}, std::pair{"loose.mp4", true}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::filesystem::exists(data / "share" / name), kept);
  }
  // A data folder that doesn't exist must not make the call throw.
  app::clean_share_folder(data / "missing", now);
}
