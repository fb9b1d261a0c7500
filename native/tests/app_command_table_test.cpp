/*
 * Holds the table of commands the pages can call to its exact surface and wording, without running
 * any command. find_command picks a spec by name, decode_args turns a CallInput into values in the
 * order of the spec's arguments, and the record readers judge the records among them. Refusals are
 * compared as whole texts, so one changed word fails a test. The cases are rows walked under
 * SCOPED_TRACE, which names the failing one. The two counts, 51 commands and 32 on the main
 * thread, and the full list of rows must change together with the table.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/command_table.hpp"
#include "app/dispatch.hpp"
#include "editor/commands.hpp"
#include "protocol/json/reader.hpp"

namespace app = talvo::app;
namespace json = talvo::json;

namespace {

// For texts the test itself writes. A bad one is recorded as a failure and replaced by a null
// value, so the test goes on instead of reading an empty result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v ? *v : json::Value();
}

// An empty text: the call decodes; otherwise it is refused with exactly that text.
void expect_decoded(const talvo::Result<std::vector<json::Value>>& decoded, std::string_view text) {
  if (text.empty()) {
    EXPECT_TRUE(decoded.ok()) << (decoded ? "" : decoded.error().to_string());
    return;
  }
  // ASSERT guards the error() call below, which needs a refusal. It leaves this helper alone, so
  // the caller's loop still goes on to its next case.
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().to_string(), text);
}

}  // namespace

// The fifty of the original surface and the storage limit's preview.
TEST(CommandTable, HasFiftyOneUniqueNamesThirtyTwoOnTheMainThread) {
  auto table = app::command_table();
  ASSERT_EQ(table.size(), 51u);
  // A set drops repeats, so its size equals the table's only when no two commands share a name.
  std::set<std::string_view> names;
  int main = 0;
  for (const auto& c : table) {
    names.insert(c.name);
    if (c.runs == app::Runs::Main) ++main;
  }
  EXPECT_EQ(names.size(), 51u);
  // The other 19 are the single Serial command, list_clips, and 18 that run as Task.
  EXPECT_EQ(main, 32);
}

// Lookup neither folds case nor trims: a capital letter, a space at either end, camel case, the
// empty name and a plugin-style name all find nothing. The refusal repeats the name just as it was
// asked for.
TEST(CommandTable, NamesMatchExactly) {
  EXPECT_NE(app::find_command("list_clips"), nullptr);
  for (const char* name : {"List_clips", "list_clips ", " list_clips", "listClips", "", "plugin:x|y"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(app::find_command(name), nullptr);
  }
  EXPECT_EQ(app::unknown_command_text("List_clips"), "Command List_clips not found");
}

// Covers a missing key, a wrong type, a number out of range and a byte body where keys are
// expected. The number rows sit on the borders: 4294967295 is the largest u32 and passes as a
// handle, 4294967296 is refused, and 18446744073709551615, the largest u64, passes as endMs. An
// unknown key such as extra is ignored.
TEST(CommandTable, RejectionTexts) {
  // The row with favorite 1 and no id has two faults but expects the complaint about id: arguments
  // are checked in the table's order and the first bad one decides the text. A byte body is
  // refused for get_clip, which needs a key, but accepted for quit_app, which takes none, and for
  // export_write, which also accepts JSON.
  struct Case {
    const char* command;
    const char* args;  // null: a byte body
    const char* text;  // empty: accepted
  } cases[] = {
      {"get_clip", "{}", "invalid args `id` for command `get_clip`: command get_clip missing required key id"},
      {"get_clip", R"({"id":5})", "invalid args `id` for command `get_clip`: invalid type: integer `5`, expected a string"},
      {"get_clip", R"({"id":null})", "invalid args `id` for command `get_clip`: invalid type: null, expected a string"},
      {"get_clip", R"({"id":"a","extra":1})", ""},
      {"set_favorite", R"({"id":"a"})",
       "invalid args `favorite` for command `set_favorite`: command set_favorite missing required key favorite"},
      {"set_favorite", R"({"id":"a","favorite":"yes"})",
       "invalid args `favorite` for command `set_favorite`: invalid type: string \"yes\", expected a boolean"},
      {"set_favorite", R"({"favorite":1})",
       "invalid args `id` for command `set_favorite`: command set_favorite missing required key id"},
      {"rename_clip", R"({"id":"a"})", ""},
      {"rename_clip", R"({"id":"a","title":null})", ""},
      {"rename_clip", R"({"id":"a","title":3})",
       "invalid args `title` for command `rename_clip`: invalid type: integer `3`, expected a string"},
      {"trash_clips", R"({"ids":"a"})",
       "invalid args `ids` for command `trash_clips`: invalid type: string \"a\", expected a sequence"},
      {"trash_clips", R"({"ids":["a",2]})",
       "invalid args `ids` for command `trash_clips`: invalid type: integer `2`, expected a string"},
      {"trash_clips", R"({"ids":[]})", ""},
      {"open_folder", R"({"path":1})",
       "invalid args `path` for command `open_folder`: invalid type: integer `1`, expected path string"},
      {"trim_clip", R"({"id":"a","startMs":-1,"endMs":2})",
       "invalid args `startMs` for command `trim_clip`: invalid value: integer `-1`, expected u64"},
      {"trim_clip", R"({"id":"a","startMs":1.5,"endMs":2})",
       "invalid args `startMs` for command `trim_clip`: invalid type: floating point `1.5`, expected u64"},
      {"trim_clip", R"({"id":"a","startMs":0,"endMs":18446744073709551615})", ""},
      {"media_read", R"({"handle":4294967296,"offset":0,"length":1})",
       "invalid args `handle` for command `media_read`: invalid value: integer `4294967296`, expected u32"},
      {"media_read", R"({"handle":4294967295,"offset":-3,"length":1})",
       "invalid args `offset` for command `media_read`: invalid value: integer `-3`, expected u64"},
      {"media_close", R"({"handle":4294967295})", ""},
      {"list_clips", R"({"query":"all"})",
       "invalid args `query` for command `list_clips`: invalid type: string \"all\", expected struct ClipQuery"},
      {"create_project", R"({"project":[]})",
       "invalid args `project` for command `create_project`: invalid type: sequence, expected struct ProjectInput"},
      {"update_settings", R"({})",
       "invalid args `settings` for command `update_settings`: command update_settings missing required key settings"},
      {"get_clip", nullptr,
       "invalid args `id` for command `get_clip`: command get_clip expected a value for key id but the IPC call used a "
       "bytes payload"},
      {"export_write", nullptr, ""},
      {"export_write", R"({"id":1})", ""},
      {"quit_app", nullptr, ""},
      {"set_session", R"({"active":0})",
       "invalid args `active` for command `set_session`: invalid type: integer `0`, expected a boolean"},
  };
  // No reader is added, so the rows for query, project and settings show what decode_args refuses
  // without the program's own readers.
  app::RecordReaders readers;
  for (const auto& c : cases) {
    // A null args pointer is replaced by "<bytes>" because a std::string cannot be built from a
    // null pointer.
    SCOPED_TRACE(std::string(c.command) + " " + (c.args ? c.args : "<bytes>"));
    const app::CommandSpec* spec = app::find_command(c.command);
    // The spec is dereferenced below, so a misspelled command in a row ends the test here.
    ASSERT_NE(spec, nullptr);
    json::Value args = c.args ? parse(c.args) : json::Value();
    // In these rows a call has either a byte body or JSON arguments: raw is true exactly when the
    // args pointer is null.
    app::CallInput input{.raw = c.args == nullptr, .args = c.args ? &args : nullptr};
    auto decoded = app::decode_args(*spec, input, readers);
    expect_decoded(decoded, c.text);
  }
}

// An optional argument that is left out still takes its place in the result, so a body can read
// its values by position: id at 0, title at 1.
TEST(CommandTable, MissingOptionalTextDecodesAsNull) {
  auto args = parse(R"({"id":"x"})");
  auto decoded = app::decode_args(*app::find_command("rename_clip"), {.args = &args}, {});
  ASSERT_TRUE(decoded.ok());
  // Must hold before index 1 is read below.
  ASSERT_EQ(decoded->size(), 2u);
  EXPECT_TRUE((*decoded)[1].is_null());
}

// A reader is registered under the name of a record type and supplies only its own message;
// decode_args puts the argument and command in front of it.
TEST(CommandTable, RecordReaderMessageFollowsThePrefix) {
  app::RecordReaders readers;
  // Refuses whatever it is given. The empty object sent below has the right JSON type, so the
  // refusal can come only from this reader.
  readers.readers.emplace_back("AppSettings", [](const json::Value&) -> talvo::Result<void> {
    return talvo::Error("missing field `language`");
  });
  auto args = parse(R"({"settings":{}})");
  auto decoded = app::decode_args(*app::find_command("update_settings"), {.args = &args}, readers);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().to_string(),
            "invalid args `settings` for command `update_settings`: missing field `language`");
}

// The shell hands the arguments over as the page wrote them; the records
// inside are held to their reading rules with the program's own readers.
TEST(CommandTable, RecordArgumentsFollowTheRecordRules) {
  // The readers collected here are all that the test uses; it decodes and never runs a body.
  // add_editor_commands works on the same bodies, so the project and export records are covered
  // beside the library and settings ones.
  app::CommandBodies bodies = app::default_bodies();
  talvo::editor::add_editor_commands(bodies, nullptr, nullptr);
  // A repeated field is refused at the depths tried here, from language at the top to saveClip
  // inside recorder.hotkeys, yet a repeat inside the unknown key other passes. Records may also
  // come as lists of their fields in order, though not all of them: ["en"] is accepted for
  // settings and three of the four project elements are enough, while one element is too few and a
  // query is refused as any list.
  struct Case {
    const char* command;
    const char* args;
    const char* text;  // empty: accepted
  } cases[] = {
      {"list_clips", R"({"query":{"view":"all","view":"trash"}})",
       "invalid args `query` for command `list_clips`: duplicate field `view`"},
      {"list_clips", R"({"query":{"sort":"newest","search":null,"sort":"oldest"}})",
       "invalid args `query` for command `list_clips`: duplicate field `sort`"},
      {"list_clips", R"({"query":["trash",null,null,"newest"]})",
       "invalid args `query` for command `list_clips`: invalid type: sequence, expected struct ClipQuery"},
      {"list_clips", R"({"query":[]})",
       "invalid args `query` for command `list_clips`: invalid type: sequence, expected struct ClipQuery"},
      {"list_clips", R"({"query":{"view":"all","other":{"x":1,"x":2}}})", ""},
      {"update_settings", R"({"settings":{"language":"en","language":"es"}})",
       "invalid args `settings` for command `update_settings`: duplicate field `language`"},
      {"update_settings", R"({"settings":{"recorder":{"fps":30,"fps":60}}})",
       "invalid args `settings` for command `update_settings`: duplicate field `fps`"},
      {"update_settings", R"({"settings":{"recorder":{"hotkeys":{"saveClip":"F8","saveClip":"F9"}}}})",
       "invalid args `settings` for command `update_settings`: duplicate field `saveClip`"},
      {"update_settings", R"({"settings":["en"]})", ""},
      {"create_project", R"({"project":{"name":"a","name":"b","data":{}}})",
       "invalid args `project` for command `create_project`: duplicate field `name`"},
      {"save_project", R"({"id":"p","project":{"data":{},"data":{}}})",
       "invalid args `project` for command `save_project`: duplicate field `data`"},
      {"create_project", R"({"project":{"name":"x","data":{}}})", ""},
      {"save_project", R"({"id":"p","project":["x",{},1500]})", ""},
      {"create_project", R"({"project":["x"]})",
       "invalid args `project` for command `create_project`: invalid length 1, expected struct ProjectInput with 4 "
       "elements"},
      {"export_finish",
       R"({"id":1,"meta":{"title":"t","durationMs":1,"width":2,"height":2,"fps":30,"audioTracks":0,"width":4}})",
       "invalid args `meta` for command `export_finish`: duplicate field `width`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // parse_raw keeps repeated keys, which the duplicate rows need: a parser that merged them
    // would leave the readers nothing to refuse.
    auto args = json::parse_raw(c.args);
    ASSERT_TRUE(args.ok());
    // decode_args gets a pointer into the parsed result, which therefore has to stay alive during
    // the call.
    auto decoded = app::decode_args(*app::find_command(c.command), {.args = &*args}, bodies.readers);
    expect_decoded(decoded, c.text);
  }
}

// Outside the records the arguments object is read as any JSON text: the
// last of a repeated key holds, and the bodies get values sorted, each key once.
TEST(CommandTable, RepeatedArgumentKeysKeepTheLast) {
  app::CommandBodies bodies = app::default_bodies();
  // The repeat is of the argument key itself, so the first query is dropped whole and not merged:
  // its sort newest must not show up in the decoded value. Neither object repeats a field inside,
  // so the reader has no complaint.
  auto args = json::parse_raw(R"({"query":{"view":"trash","sort":"newest"},"query":{"view":"all","gameId":null}})");
  ASSERT_TRUE(args.ok());
  auto decoded = app::decode_args(*app::find_command("list_clips"), {.args = &*args}, bodies.readers);
  ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
  EXPECT_EQ((*decoded)[0], parse(R"({"gameId":null,"view":"all"})"));

  // The same rule for a plain text argument: of "a" and "b" the later one is decoded.
  auto ids = json::parse_raw(R"({"id":"a","id":"b"})");
  auto got = app::decode_args(*app::find_command("get_clip"), {.args = &*ids}, bodies.readers);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)[0].as_string(), "b");

  // The repeated b sits inside zzz and is not refused, unlike the repeated fps in the test above.
  // The last value, 3, holds, and the nested keys come out merged and sorted.
  auto settings = json::parse_raw(R"({"settings":{"recorder":{"zzz":{"b":1,"a":2,"b":3}},"language":"en"}})");
  auto sorted = app::decode_args(*app::find_command("update_settings"), {.args = &*settings}, bodies.readers);
  ASSERT_TRUE(sorted.ok()) << sorted.error().to_string();
  EXPECT_EQ((*sorted)[0], parse(R"({"language":"en","recorder":{"zzz":{"a":2,"b":3}}})"));
}

// The call takes the command first and the field second, while the text names the field first. The
// two names differ, so swapping them would be noticed.
TEST(CommandTable, StateNotManagedText) {
  EXPECT_EQ(app::state_not_managed_text("list_clips", "state"),
            "state not managed for field `state` on command `list_clips`. You must call `.manage()` before using this "
            "command");
}

// Compares the table row by row, so the order counts too: a new command needs its row at the same
// position here, besides new totals in the counting test.
TEST(CommandTable, SurfaceMatchesThePagesClient) {
  // name, where it runs, the page's keys in order ("<bytes>": a raw body).
  struct Row {
    const char* name;
    app::Runs runs;
    const char* keys;
  };
  using enum app::Runs;
  // Argument keys are joined by commas without spaces, in the order in which decode_args gives
  // their values to the body.
  const Row rows[] = {
      {"bootstrap", Main, ""},
      {"recorder_status", Main, ""},
      {"list_clips", Serial, "query"},
      {"list_games", Main, ""},
      {"library_counts", Main, ""},
      {"get_clip", Main, "id"},
      {"set_favorite", Main, "id,favorite"},
      {"rename_clip", Main, "id,title"},
      {"trash_clips", Main, "ids"},
      {"restore_clips", Main, "ids"},
      {"delete_forever", Main, "ids"},
      {"empty_trash", Main, ""},
      {"copy_clips", Main, "ids"},
      {"reveal_clip", Main, "id"},
      {"open_clip_external", Main, "id"},
      {"open_folder", Main, "path"},
      {"trim_clip", Task, "id,startMs,endMs"},
      {"save_clip_now", Task, ""},
      {"set_recording", Task, "enabled"},
      {"set_session", Task, "active"},
      {"get_settings", Main, ""},
      {"update_settings", Task, "settings"},
      {"suspend_hotkeys", Task, "suspended"},
      {"storage_info", Main, ""},
      {"storage_limit_preview", Main, "limitGb"},
      {"detect_import_sources", Task, ""},
      {"import_folder", Task, "path"},
      {"quit_app", Main, ""},
      {"list_projects", Main, ""},
      {"get_project", Main, "id"},
      {"create_project", Main, "project"},
      {"save_project", Main, "id,project"},
      {"rename_project", Main, "id,name"},
      {"duplicate_project", Main, "id,name"},
      {"delete_project", Main, "id"},
      {"editor_pick_media", Task, "kind"},
      {"media_open", Task, "path"},
      {"media_read", Task, "handle,offset,length"},
      {"media_close", Main, "handle"},
      {"export_begin", Task, "name"},
      {"export_write", Task, "<bytes>"},
      {"export_finish", Task, "id,meta"},
      {"export_abort", Main, "id"},
      {"share_begin", Task, "key,name,maxBytes"},
      {"share_finish", Task, "id"},
      {"share_copy", Main, "path"},
      {"share_reveal", Main, "path"},
      {"overlay_preview", Task, ""},
      {"update_state", Main, ""},
      {"update_check", Task, ""},
      {"update_install", Main, ""},
  };
  auto table = app::command_table();
  // The loop runs to the table's size but also indexes rows, so a longer table must stop the test
  // here before it reads past the array.
  ASSERT_EQ(std::size(rows), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(table[i].name, rows[i].name);
    EXPECT_EQ(table[i].runs, rows[i].runs);
    std::string keys;
    // The comma goes before each key but the first, so id and favorite give "id,favorite" and a
    // command without arguments gives "".
    for (const auto& a : table[i].args) keys += (keys.empty() ? "" : ",") + std::string(a.key);
    // A raw body replaces whatever keys were joined above, so such a row shows just the marker.
    if (table[i].raw_body) keys = "<bytes>";
    EXPECT_EQ(keys, rows[i].keys);
  }
}
