// Library maintenance reached the way the pages reach it: through the
// command dispatcher of a running core, with the core's fake shell and a
// scripted recorder link.

#include "app_support.hpp"
#include "i18n/translate.hpp"

#include <stdlib.h>

#include "app/library_maintenance.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"

namespace app = talvo::app;
namespace json = talvo::json;
namespace library = talvo::library;
namespace fs = std::filesystem;
using talvo::apptest::CoreFixture;
using Kind = talvo::shell::Reply::Kind;

namespace {

// Adds just a reader for event texts to the fixture. The tests set up rows, files and recorder
// answers themselves.
class MaintenanceCommands : public CoreFixture {
 protected:
  // Gives the exact JSON texts in the order they were sent, so a test can check key order and
  // sequence as well as content.
  std::vector<std::string> texts_of(std::string_view event) {
    std::vector<std::string> out;
    for (const auto& e : shell.events(event)) out.push_back(e.text);
    return out;
  }
};

TEST_F(MaintenanceCommands, ImportFolderProbesThumbnailsStoresAndReports) {
  auto root = temp.path() / "Imports";
  temp.write("Imports/Game/a.mp4");
  temp.write("Imports/b.mp4");
  // Echoes the path it was asked about and describes each file as a 60-second video, so both files
  // count as readable. A missing field here could turn an import into a refusal.
  recorder->answer("media.probe", [](const json::Value& params) {
    json::Object o;
    o.set("path", params.find("path")->as_string());
    o.set("durationMs", json::Value(uint64_t{60000}));
    o.set("width", json::Value(uint64_t{1280}));
    o.set("height", json::Value(uint64_t{720}));
    o.set("fps", json::Value(30.0));
    o.set("videoCodec", "h264");
    o.set("audioTracks", json::Value(uint64_t{1}));
    o.set("sizeBytes", json::Value(uint64_t{999}));
    return app::RequestOutcome(json::Value(std::move(o)));
  });

  auto reply = call("import_folder", R"({"path":")" + root.string() + R"("})");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  // Counts the clips added, including the one a folder further down.
  EXPECT_EQ(reply.value.as_uint(), 2u);
  // The last progress event is compared, since the number of steps before it doesn't matter here.
  EXPECT_EQ(texts_of("library://import-progress").back(),
            R"({"done":2,"total":2,"imported":2,"finished":true})");
  EXPECT_EQ(texts_of("library://changed").back(), R"({"reason":"import","clip":null})");
  EXPECT_EQ(recorder->requests("media.thumbnail").size(), 2u);
  // The thumbnail is asked for five seconds into a clip that the probe said lasts sixty.
  EXPECT_EQ(recorder->requests("media.thumbnail")[0].params.find("atMs")->as_uint(), 5000u);
  // The folder became a library folder through the stored settings.
  EXPECT_NE(stored_settings_text().find(root.string()), std::string::npos);
  // Adding the library folder is announced once for the import, not once for each file.
  EXPECT_EQ(shell.events("settings://changed").size(), 1u);
  auto rows = library::query_clips(*state->db, library::ClipQuery{.view = "all", .game_id = {}, .search = {},
                                                                  .sort = "oldest"});
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 2u);
}

TEST_F(MaintenanceCommands, ImportFolderWithTheRecorderDownAddsNothing) {
  temp.write("Imports/a.mp4");
  // Every probe now fails as if the recorder weren't running.
  recorder->fail("media.probe", app::FailureKind::NotRunning);
  auto reply = call("import_folder", R"({"path":")" + (temp.path() / "Imports").string() + R"("})");
  // The command itself succeeds with a count of 0; the files it couldn't read are simply not
  // imported.
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  EXPECT_EQ(reply.value.as_uint(), 0u);
  // done counts files tried, so it reaches 1 although imported stays 0. The closing event with
  // finished true comes separately and repeats the figures, so a page can end its progress display
  // even when nothing was added.
  EXPECT_EQ(texts_of("library://import-progress"),
            (std::vector<std::string>{R"({"done":1,"total":1,"imported":0,"finished":false})",
                                      R"({"done":1,"total":1,"imported":0,"finished":true})"}));
}

TEST_F(MaintenanceCommands, DeleteForeverRemovesRowsAndFilesThenAnnouncesAndNamesWhatStayed) {
  library::Clip c;
  c.id = "a";
  c.kind = "clip";
  c.path = temp.write("clips/Game/a.mp4");
  c.trigger = "hotkey";
  ASSERT_TRUE(library::insert_clip(*state->db, c));
  // A clip reached through a link to a folder outside the library: its file
  // may not be deleted, so its row stays and the answer says why.
  temp.write("outside/b.mp4");
  fs::create_directory_symlink(temp.path() / "outside", temp.path() / "clips/Linked");
  // The same record is used for the second row, so what isn't set again, such as the kind and
  // trigger, is the same for both.
  c.id = "b";
  c.path = temp.path() / "clips/Linked/b.mp4";
  ASSERT_TRUE(library::insert_clip(*state->db, c));
  // Three outcomes in one call: a is deleted, b is refused, and zz is unknown and appears in
  // neither part of the answer.
  auto reply = call("delete_forever", R"({"ids":["a","b","zz"]})");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  // The path and the reason go through the JSON writer because both may hold characters that need
  // escaping.
  EXPECT_EQ(reply.text, R"({"deleted":1,"kept":[{"id":"b","path":)" + talvo::json::to_string(talvo::json::Value(c.path.string())) +
                            R"(,"reason":)" +
                            talvo::json::to_string(talvo::json::Value(
                                std::string(talvo::i18n::translate("es", "error.fileOutsideFolders")))) +
                            "}]}");
  EXPECT_FALSE(fs::exists(temp.path() / "clips/Game"));
  // The check has to follow the link to its target. Going by the path's text alone, the file looks
  // as if it were inside the clips folder.
  EXPECT_TRUE(fs::exists(temp.path() / "outside/b.mp4"));
  EXPECT_TRUE(library::load_clip(*state->db, "b")->has_value());
  // One event for the whole call, although one of the clips stayed.
  EXPECT_EQ(texts_of("library://changed"), std::vector<std::string>{R"({"reason":"deleted","clip":null})"});
}

TEST_F(MaintenanceCommands, StorageInfoAnswersInItsKeyOrder) {
  auto reply = call("storage_info");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  // A prefix check on the text, since the order of keys is the point. It stops at freeBytes, whose
  // value depends on the disk the test runs on.
  EXPECT_EQ(reply.text.rfind(R"({"clipFolder":")" + (temp.path() / "clips").string() + R"(","usedBytes":0,"freeBytes":)", 0),
            0u)
      << reply.text;
  EXPECT_GT(reply.value.find("totalBytes")->as_uint(), 0u);
}

TEST_F(MaintenanceCommands, DetectImportSourcesLooksUnderTheProfileFolder) {
  const char* saved = std::getenv("HOME");
  // Copied into a string because the pointer from getenv may no longer be valid after setenv.
  std::string previous = saved ? saved : "";
  ::setenv("HOME", temp.path().c_str(), 1);
  temp.write("Videos/Captures/x.mp4");
  auto reply = call("detect_import_sources");
  // Put back before the first ASSERT, which would leave the test early and let the following tests
  // run with the temporary folder as HOME. A variable that wasn't set is removed again, not set to
  // empty.
  if (saved) ::setenv("HOME", previous.c_str(), 1);
  else ::unsetenv("HOME");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  EXPECT_EQ(reply.text, R"([{"kind":"gamebar","path":")" + (temp.path() / "Videos/Captures").string() + R"(","videos":1}])");
}

TEST_F(MaintenanceCommands, TheFirstListOpensTheGateStartUpWorkWaitsOn) {
  // Nothing in the core's start may open the gate; it has to wait for a page's first list.
  EXPECT_FALSE(state->first_list->is_open());
  auto reply = call("list_clips", R"({"query":{"view":"all","sort":"newest","search":"","gameId":null}})");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  EXPECT_TRUE(state->first_list->is_open());
}

TEST_F(MaintenanceCommands, HousekeepingHookAnnouncesARealChangeThroughTheShell) {
  app::run_library_housekeeping(app);
  // A run that finds nothing to do stays silent, so the pages don't reload for no reason.
  EXPECT_EQ(texts_of("library://changed"), std::vector<std::string>{}) << "nothing changed";
  library::Clip c;
  c.id = "gone";
  c.kind = "clip";
  c.path = temp.write("clips/gone.mp4");
  c.trigger = "hotkey";
  ASSERT_TRUE(library::insert_clip(*state->db, c));
  // Just the file is removed and the clips folder stays. With the folder gone too, the clip would
  // look like one on an unplugged drive and its row would be kept.
  fs::remove(c.path);
  app::run_library_housekeeping(app);
  EXPECT_FALSE(library::load_clip(*state->db, "gone")->has_value());
  EXPECT_EQ(texts_of("library://changed"), std::vector<std::string>{R"({"reason":"housekeeping","clip":null})"});
}

}  // namespace
