// Opening a project through the command surface: the stored data comes back
// as a value, and the project's media files the editor may open are let into
// the pages' file scope, as written and in their final form.
#include "editor_support.hpp"

#include "library/projects.hpp"

namespace json = talvo::json;
namespace library = talvo::library;
using talvo::editortest::EditorFixture;
using talvo::editortest::quoted;
using Kind = talvo::shell::Reply::Kind;

namespace {

// Rows are put straight into the database with store, then read back through get_project. Besides
// the reply, the tests look at the fake desktop's list of allowed files, which opening a project
// fills as a side effect. The last test uses the same fixture for another purpose: it compares the
// command table with the maps of command bodies.
class Projects : public EditorFixture {
 protected:
  void store(std::string_view id, std::string_view data) {
    // The numbers come back as createdAt 10, updatedAt 20 and durationMs 1500. The data text is
    // stored without being parsed, so broken JSON can be stored too and fails only on opening.
    library::ProjectSummary row{std::string(id), "Proyecto", 10, 20, 1500, std::nullopt};
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(library::insert_project(*state->db, row, data).ok());
  }
};

TEST_F(Projects, OpeningAllowsTheMediaTheEditorMayOpen) {
  auto inside = temp.write("clips/a.mp4");
  auto link = temp.path() / "clips" / "b.mp4";
  auto target = temp.write("clips/real/b.mp4");
  std::filesystem::create_symlink(target, link);
  auto outside = temp.write("elsewhere/c.mp4");
  // Four entries carry a path, and three are malformed: a number as path, a bare string and an
  // empty object. Malformed entries must be skipped without failing the project.
  std::string data = "{\"media\":[{\"path\":" + quoted(inside) + "},{\"path\":" + quoted(link) + "},{\"path\":" +
                     quoted(outside) + "},{\"path\":" + quoted(temp.path() / "clips" / "gone.mp4") +
                     "},{\"path\":5},\"x\",{}],\"tracks\":[]}";
  store("p1", data);

  auto r = call("get_project", R"({"id":"p1"})");
  ASSERT_EQ(r.kind, Kind::Json) << r.error;
  EXPECT_EQ(r.value.find("name")->as_string(), "Proyecto");
  EXPECT_EQ(r.value.find("durationMs")->as_uint(), 1500u);
  // The reply keeps all seven entries; only the file scope is filtered.
  EXPECT_EQ(r.value.find("data")->find("media")->as_array().size(), 7u);
  EXPECT_EQ(r.text.rfind("{\"id\":\"p1\",\"name\":\"Proyecto\",\"createdAt\":10,\"updatedAt\":20,", 0), 0u) << r.text;
  // Each permitted file is let in as written and then in its final form, so inside appears twice.
  // The outside and missing files are left out silently.
  EXPECT_EQ(desktop_fake->allowed_files(), (std::vector<std::filesystem::path>{inside, inside, link, target}));
}

TEST_F(Projects, DataWithoutAMediaListAllowsNothing) {
  // All four are valid JSON, so opening succeeds. The last one does have a list, but its item is a
  // plain string and not an object with a path.
  for (std::string data : {"[1,2]", "{\"media\":{}}", "null", "{\"media\":[\"a.mp4\"]}"}) {
    SCOPED_TRACE(data);
    store("p-" + data, data);
    // The id contains the data text with its quotes, so it must be escaped to form a valid
    // request.
    auto r = call("get_project", "{\"id\":" + json::to_string(json::Value("p-" + data)) + "}");
    ASSERT_EQ(r.kind, Kind::Json) << r.error;
  }
  EXPECT_TRUE(desktop_fake->allowed_files().empty());
}

TEST_F(Projects, MissingRowsAndUnreadableDataFail) {
  EXPECT_EQ(call("get_project", R"({"id":"nope"})").error, "Ese proyecto ya no existe");
  state->settings->value.language = "en";
  EXPECT_EQ(call("get_project", R"({"id":"nope"})").error, "That project no longer exists");

  store("bad", "{\"media\": [");
  auto r = call("get_project", R"({"id":"bad"})");
  EXPECT_EQ(r.kind, Kind::Error);
  EXPECT_NE(r.error.find("line 1 column"), std::string::npos) << r.error;
  // Text after a complete JSON value is an error as well, not ignored.
  store("trailing", "{} x");
  EXPECT_EQ(call("get_project", R"({"id":"trailing"})").kind, Kind::Error);
}

}  // namespace

namespace {

// Every command of the editor's side answers with its own body, on the
// thread the command table gives it.
TEST_F(Projects, EveryEditorCommandHasItsBodyWhereTheTableRunsIt) {
  // A command's entry in the table and the map holding its body must agree, so moving a command to
  // the other thread means changing both and this list.
  const char* main_thread[] = {"get_project", "media_close", "export_abort", "share_copy", "share_reveal"};
  const char* tasks[] = {"editor_pick_media", "media_open",  "export_begin", "export_write",
                         "export_finish",     "share_begin", "share_finish"};
  for (const char* name : main_thread) {
    SCOPED_TRACE(name);
    // Stops the test on an unknown name, since the next line dereferences the result.
    ASSERT_NE(talvo::app::find_command(name), nullptr);
    EXPECT_EQ(talvo::app::find_command(name)->runs, talvo::app::Runs::Main);
    EXPECT_TRUE(bodies.main.contains(name));
  }
  for (const char* name : tasks) {
    SCOPED_TRACE(name);
    ASSERT_NE(talvo::app::find_command(name), nullptr);
    EXPECT_EQ(talvo::app::find_command(name)->runs, talvo::app::Runs::Task);
    EXPECT_TRUE(bodies.task.contains(name));
  }
  EXPECT_EQ(talvo::app::find_command("media_read")->runs, talvo::app::Runs::Task);
  // media_read runs as a task too, but it answers bytes, so its body is in a map of its own.
  EXPECT_TRUE(bodies.bytes_task.contains("media_read"));
}

}  // namespace
