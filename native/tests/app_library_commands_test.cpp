/*
 * Sends library, project and settings commands through the core's dispatcher and checks the
 * answers as a page would get them. Each test fills the database, calls a command by name with
 * JSON arguments, and compares the reply's kind, value, text or error, along with what the fake
 * shell recorded: events, opened folders, copied files. The core starts in Spanish, and tests that
 * change the language write it straight into the shared settings, so the order of those writes and
 * the calls matters. Most calls are answered at once through the fixture; the last test dispatches
 * by hand to watch threads and order.
 */
#include "app_support.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>

#include "app/library_commands.hpp"
#include "app/ordered_json.hpp"
#include "i18n/translate.hpp"
#include "library/clip_edits.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "util/version.hpp"

namespace app = talvo::app;
namespace json = talvo::json;
namespace library = talvo::library;
using talvo::apptest::CoreFixture;
using talvo::apptest::text_of;
using Kind = talvo::shell::Reply::Kind;

namespace {

class LibraryCommands : public CoreFixture {
 protected:
  // Stores a row without creating a file, so a path such as /v/a.mp4 need not exist. Tests in
  // which a command looks at the disk write the file themselves.
  library::Clip add(std::string id, std::filesystem::path path) {
    library::Clip c;
    c.id = std::move(id);
    c.kind = "clip";
    c.path = std::move(path);
    c.trigger = "hotkey";
    c.created_at = 1;
    auto stored = library::insert_clip(*state->db, c);
    EXPECT_TRUE(stored.ok());
    return c;
  }
};

}  // namespace

TEST_F(LibraryCommands, UnknownIdsAreNoErrorWhereTheLibrarySaysSo) {
  auto got = call("get_clip", R"({"id":"nope"})");
  ASSERT_EQ(got.kind, Kind::Json);
  // An unknown id is a normal answer of null here, not an error.
  EXPECT_TRUE(got.value.is_null());

  auto fav = call("set_favorite", R"({"id":"nope","favorite":true})");
  ASSERT_EQ(fav.kind, Kind::Json);
  auto changed = shell.events("library://changed");
  ASSERT_EQ(changed.size(), 1u);
  // The event goes out even though no row changed, with a null clip. The payload written out from
  // its value has clip before reason, while the event's own text, compared in other tests, has
  // reason first.
  EXPECT_EQ(text_of(changed[0].payload), R"({"clip":null,"reason":"updated"})");

  auto reveal = call("reveal_clip", R"({"id":"nope"})");
  ASSERT_EQ(reveal.kind, Kind::Error);
  EXPECT_EQ(reveal.error, talvo::i18n::translate("es", "error.clipMissing"));
  // The error is worded when the call is made, so the new language takes effect with the next
  // command.
  state->settings->value.language = "en";
  EXPECT_EQ(call("open_clip_external", R"({"id":"nope"})").error, talvo::i18n::translate("en", "error.clipMissing"));
  EXPECT_TRUE(shell.revealed.empty());
  EXPECT_TRUE(shell.opened.empty());
}

TEST_F(LibraryCommands, RenameToBlankStoresNoTitleAndAnnouncesTheItem) {
  add("a", "/v/a.mp4");
  // Blanks at both ends are cut off before the title is stored. A title of nothing but blanks ends
  // up empty and is stored as null, so there is one way to have no title.
  ASSERT_EQ(call("rename_clip", R"({"id":"a","title":"  Final  "})").kind, Kind::Json);
  EXPECT_EQ(shell.events("library://changed").back().payload.find("clip")->find("title")->as_string(), "Final");
  ASSERT_EQ(call("rename_clip", R"({"id":"a","title":"   "})").kind, Kind::Json);
  EXPECT_TRUE(shell.events("library://changed").back().payload.find("clip")->find("title")->is_null());
}

TEST_F(LibraryCommands, TrashKeepsTheFirstTimeAndRestoreBringsItemsBack) {
  add("a", "/v/a.mp4");
  ASSERT_EQ(call("trash_clips", R"({"ids":["a"]})").kind, Kind::Json);
  auto first = library::load_clip(*state->db, "a").value()->deleted_at;
  ASSERT_TRUE(first.has_value());
  // Moves the request one second later than the first. Both this direct call and the command after
  // it must leave the first time in place, because the purge of old trash counts its thirty days
  // from there.
  ASSERT_TRUE(library::mark_trashed(*state->db, {"a"}, *first + 1000).ok());
  ASSERT_EQ(call("trash_clips", R"({"ids":["a"]})").kind, Kind::Json);
  EXPECT_EQ(library::load_clip(*state->db, "a").value()->deleted_at, first);
  // An empty list is accepted and still announced, which gives the third "trashed" in the list
  // below. The direct mark_trashed call adds no event, as it bypasses the command.
  ASSERT_EQ(call("trash_clips", R"({"ids":[]})").kind, Kind::Json);
  ASSERT_EQ(call("restore_clips", R"({"ids":["a"]})").kind, Kind::Json);
  EXPECT_FALSE(library::load_clip(*state->db, "a").value()->deleted_at.has_value());
  std::vector<std::string> reasons;
  for (const auto& e : shell.events("library://changed")) reasons.push_back(e.payload.find("reason")->as_string());
  EXPECT_EQ(reasons, (std::vector<std::string>{"trashed", "trashed", "trashed", "restored"}));
}

TEST_F(LibraryCommands, CopyTakesTheKnownFilesInOrder) {
  auto a = temp.write("v/a.mp4").string();
  auto b = temp.write("v/b.mp4").string();
  add("a", a);
  add("b", b);
  // Unknown ids are passed over, and it becomes an error when none is left to copy.
  auto none = call("copy_clips", R"({"ids":["x","y"]})");
  ASSERT_EQ(none.kind, Kind::Error);
  EXPECT_EQ(none.error, "no hay archivos que copiar");
  state->settings->value.language = "en";
  EXPECT_EQ(call("copy_clips", R"({"ids":["x"]})").error, "There are no files to copy");
  state->settings->value.language = "es";
  // The clipboard follows the order of the ids asked for, not the order in which the rows were
  // stored: b, then a, with x dropped.
  ASSERT_EQ(call("copy_clips", R"({"ids":["b","x","a"]})").kind, Kind::Json);
  EXPECT_EQ(shell.copied, (std::vector<std::string>{b, a}));
}

TEST_F(LibraryCommands, CopyOfAClipWhoseFileIsGoneSaysSoAndCopiesNothing) {
  auto a = temp.write("v/a.mp4").string();
  auto gone = (temp.path() / "v" / "gone.mp4").string();
  add("a", a);
  add("g", gone);
  // One missing file refuses the whole copy. In the second case a.mp4 is there and comes first,
  // yet nothing may reach the clipboard, so the files have to be checked before any is handed
  // over.
  for (auto ids : {R"({"ids":["g"]})", R"({"ids":["a","g"]})"}) {
    SCOPED_TRACE(ids);
    auto r = call("copy_clips", ids);
    ASSERT_EQ(r.kind, Kind::Error);
    EXPECT_EQ(r.error, "El archivo ya no está en el disco: " + gone);
  }
  EXPECT_TRUE(shell.copied.empty());
}

TEST_F(LibraryCommands, OpenFolderOpensOnlyExistingFolders) {
  auto file = temp.write("dir/clip.mp4");
  std::filesystem::create_symlink(file, temp.path() / "link.mp4");
  auto cwd = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is saved above and put back after the
  // loop for the tests that follow.
  std::filesystem::current_path(temp.path());
  // "dir" exists relative to the current folder, but only absolute paths count.
  for (auto path : {file, temp.path() / "link.mp4", temp.path() / "missing", std::filesystem::path("dir")}) {
    SCOPED_TRACE(path);
    // The path goes through the JSON writer so that its quotes and escapes come out right.
    auto r = call("open_folder", "{\"path\":" + text_of(json::Value(path.string())) + "}");
    ASSERT_EQ(r.kind, Kind::Error);
    EXPECT_EQ(r.error, talvo::i18n::translate("es", "error.folder"));
  }
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(shell.opened.empty());
  // An absolute path with ".." in it is accepted, and the shell gets the resolved form: dir/..
  // becomes the temporary folder itself.
  auto r = call("open_folder", "{\"path\":" + text_of(json::Value((temp.path() / "dir" / "..").string())) + "}");
  ASSERT_EQ(r.kind, Kind::Json);
  EXPECT_EQ(shell.opened, std::vector<std::filesystem::path>{std::filesystem::canonical(temp.path())});
}

TEST_F(LibraryCommands, DesktopFailuresSayWhatFailedAndWhy) {
  add("a", "/v/a.mp4");
  auto dir = temp.path() / "dir";
  std::filesystem::create_directories(dir);
  // The opener's outer context alone would name only the file.
  shell.opener_error = talvo::Error("No such file or directory").context("/v/a.mp4");
  // Each message is built from what failed, the error's context, the reason in the user's
  // language, and the system's own words in brackets. The last case asks for an existing folder,
  // so it passes the folder check and reaches the opener. Its text still names /v/a.mp4, because
  // that part comes from the scripted error and not from the argument.
  struct Case {
    const char* language;
    std::string command, args, text;
  } cases[] = {
      // The common system reason in the user's language, the system's words as the detail.
      {"es", "reveal_clip", R"({"id":"a"})",
       "No se pudo mostrar en la carpeta: /v/a.mp4: no se encuentra el archivo o la carpeta (No such file or directory)"},
      {"en", "reveal_clip", R"({"id":"a"})",
       "Couldn't show it in its folder: /v/a.mp4: the file or folder isn't there (No such file or directory)"},
      {"es", "open_clip_external", R"({"id":"a"})",
       "No se pudo abrir: /v/a.mp4: no se encuentra el archivo o la carpeta (No such file or directory)"},
      {"en", "open_folder", "{\"path\":" + text_of(json::Value(dir.string())) + "}",
       "Couldn't open it: /v/a.mp4: the file or folder isn't there (No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.language);
    state->settings->value.language = c.language;
    auto r = call(c.command, c.args);
    ASSERT_EQ(r.kind, Kind::Error);
    EXPECT_EQ(r.error, c.text);
  }
}

TEST_F(LibraryCommands, BootstrapAndListsAnswerTheLibrary) {
  add("a", "/v/a.mp4");
  auto boot = call("bootstrap");
  ASSERT_EQ(boot.kind, Kind::Json);
  std::string version(talvo::app_version());
  EXPECT_EQ(boot.value.find("version")->as_string(), version);
  // rfind with position 0 matches at the very start or not at all, so this is a prefix check. It
  // pins the order of the keys in the text, which the lookups by name below can't see.
  EXPECT_EQ(boot.text.rfind(R"({"version":")" + version + R"(","settings":{"language":"es","launchAtStartup":)", 0), 0u)
      << boot.text;
  EXPECT_NE(boot.text.find(R"(,"status":{"connected":false},"counts":{)"), std::string::npos) << boot.text;
  EXPECT_EQ(boot.value.find("settings")->find("language")->as_string(), "es");
  EXPECT_EQ(text_of(*boot.value.find("status")), R"({"connected":false})");
  EXPECT_TRUE(boot.value.find("counts")->is_object());

  auto list = call("list_clips", R"({"query":{"view":"all"}})");
  ASSERT_EQ(list.kind, Kind::Json);
  ASSERT_EQ(list.value.as_array().size(), 1u);
  EXPECT_EQ(list.value.as_array()[0].find("id")->as_string(), "a");
  EXPECT_EQ(call("get_settings").value.find("language")->as_string(), "es");
  EXPECT_EQ(call("recorder_status").kind, Kind::Json);
}

TEST_F(LibraryCommands, AbsurdSizesNeverBlankTheStartUpCallOrTheFigures) {
  // Rows an older program stored as the recorder said: the byte totals
  // saturate instead of failing every call that shows them.
  for (auto id : {"a", "b"}) {
    auto c = add(id, std::string("/v/") + id + ".mp4");
    // Two clips of 2^63 - 1 bytes add up to 2^64 - 2, which no signed 64-bit total can hold. The
    // answers must stop at 9223372036854775807.
    c.size_bytes = uint64_t{INT64_MAX};
    // Both clips share one game, so the total per game in list_games overflows as well as the
    // total for the library.
    c.game_id = "g";
    // add has already stored the row without size and game, so it is removed and stored again with
    // them.
    ASSERT_TRUE(library::delete_clip_rows(*state->db, {id}).ok());
    ASSERT_TRUE(library::insert_clip(*state->db, c).ok());
  }
  for (auto command : {"bootstrap", "library_counts", "list_games", "storage_info"}) {
    SCOPED_TRACE(command);
    auto r = call(command);
    ASSERT_EQ(r.kind, Kind::Json) << r.error;
    EXPECT_NE(r.text.find("9223372036854775807"), std::string::npos) << r.text;
  }
}

TEST_F(LibraryCommands, CommandsOfFeaturesNotBuiltStillCheckTheirArguments) {
  // Arguments are checked before the command's body runs: -1 fails as a u32 and names the
  // argument, while 1 passes and gets the answer for a command that isn't built.
  auto bad = call("media_close", R"({"handle":-1})");
  ASSERT_EQ(bad.kind, Kind::Error);
  EXPECT_EQ(bad.error, "invalid args `handle` for command `media_close`: invalid value: integer `-1`, expected u32");
  auto later = call("media_close", R"({"handle":1})");
  ASSERT_EQ(later.kind, Kind::Error);
  EXPECT_EQ(later.error, app::not_built_text("media_close"));
  // import_folder is built: a folder that is not there is refused by its body.
  EXPECT_EQ(call("import_folder", R"({"path":"/no/such/folder"})").error,
            "No se puede usar esa carpeta: /no/such/folder");
  // A task command's argument errors arrive as the same call's rejection.
  EXPECT_EQ(call("trim_clip", R"({"id":"a","startMs":1})").error,
            "invalid args `endMs` for command `trim_clip`: command trim_clip missing required key endMs");
  // Command names are matched with their case, so a capital letter makes an unknown command.
  EXPECT_EQ(call("Get_clip").error, "Command Get_clip not found");
}

TEST_F(LibraryCommands, ProjectCommandsAnswerThroughTheTable) {
  auto created = call("create_project", R"({"project":{"name":"  Montaje ","data":{"v":1},"thumbnailPath":null,"durationMs":5}})");
  ASSERT_EQ(created.kind, Kind::Json) << created.error;
  // The name is trimmed in the same way as a clip's title.
  EXPECT_EQ(created.value.find("name")->as_string(), "Montaje");
  // The id has to be the first key of the answer's text.
  EXPECT_EQ(created.text.rfind(R"({"id":")", 0), 0u) << created.text;
  std::string id = created.value.find("id")->as_string();
  EXPECT_EQ(call("list_projects").value.as_array().size(), 1u);
  EXPECT_EQ(call("rename_project", R"({"id":")" + id + R"(","name":"Otro"})").kind, Kind::Json);
  // Renaming an unknown project is an error, unlike marking an unknown clip as a favourite.
  EXPECT_EQ(call("rename_project", R"({"id":"nope","name":"Otro"})").error,
            talvo::i18n::translate("es", "error.projectMissing"));
  EXPECT_EQ(call("delete_project", R"({"id":")" + id + R"("})").kind, Kind::Json);
  EXPECT_TRUE(call("list_projects").value.as_array().empty());
}

TEST_F(LibraryCommands, FreeTextsPastTheLimitAreRefusedAndChangeNothing) {
  // 1000 characters (here two bytes each) pass; one more is refused, in the
  // user's language, whichever command brings it.
  auto text = [](std::size_t chars) {
    std::string out;
    for (std::size_t i = 0; i < chars; ++i) out += "\xC3\xB1";  // ñ
    // Returns the text already quoted as JSON, so the cases below can paste it into their
    // arguments without adding quotes.
    return text_of(json::Value(out));
  };
  add("a", "/v/a.mp4");
  auto created = call("create_project", R"({"project":{"name":"P","data":{"v":1},"thumbnailPath":null,"durationMs":5}})");
  ASSERT_EQ(created.kind, Kind::Json) << created.error;
  std::string id = created.value.find("id")->as_string();
  // Taken while the language is still Spanish. Each update_settings call below sends this copy,
  // with its language, whatever the loop has set since.
  auto settings = call("get_settings").value;
  auto with_game = [&](const std::string& name) {
    std::string s = text_of(settings);
    // The 15 is the length of "customGames":[ with its quotes, so the game lands just inside the
    // bracket. No comma follows it, which is valid JSON only while the list in the copy is empty.
    s.insert(s.find(R"("customGames":[)") + 15, R"({"id":"g","name":)" + name + R"(,"exe":"g.exe"})");
    return R"({"settings":)" + s + "}";
  };
  struct Case {
    std::string command;
    std::function<std::string(const std::string&)> args;
  } cases[] = {
      {"rename_clip", [](const std::string& t) { return R"({"id":"a","title":)" + t + "}"; }},
      {"rename_project", [&](const std::string& t) { return R"({"id":")" + id + R"(","name":)" + t + "}"; }},
      {"duplicate_project", [&](const std::string& t) { return R"({"id":")" + id + R"(","name":)" + t + "}"; }},
      {"create_project",
       [](const std::string& t) {
         return R"({"project":{"name":)" + t + R"(,"data":{"v":1},"thumbnailPath":null,"durationMs":5}})";
       }},
      {"update_settings", with_game},
  };
  for (const auto& language : {"es", "en"}) {
    state->settings->value.language = language;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command + " " + language);
      // The refused call comes before the accepted one, so a limit that counted bytes would show:
      // 1001 characters are 2002 bytes, and the 1000 allowed ones are already 2000.
      auto refused = call(c.command, c.args(text(1001)));
      ASSERT_EQ(refused.kind, Kind::Error);
      // The refusal is worded in the language of the settings being sent, which here is Spanish
      // even in the English round.
      EXPECT_EQ(refused.error, talvo::i18n::translate(c.command == "update_settings" ? "es" : language,
                                                      "error.textTooLong"));
      EXPECT_EQ(call(c.command, c.args(text(1000))).kind, Kind::Json);
    }
  }
  // The longest accepted title is stored whole: 1000 characters of two bytes each.
  EXPECT_EQ(library::load_clip(*state->db, "a").value()->title->size(), 2000u);
}

// list_clips writes its answer text straight from the records; the page must
// get the very bytes the value tree used to produce, whatever the clips hold.
TEST_F(LibraryCommands, ClipListTextMatchesTheValueWrittenOut) {
  add("plain", "/v/a.mp4");
  library::Clip odd = talvo::libtest::odd_clip("odd", -5);
  // The largest signed 64-bit value has to come out digit for digit; passing through a double
  // would round it.
  odd.size_bytes = 9223372036854775807ull;
  ASSERT_TRUE(library::insert_clip(*state->db, odd).ok());
  // The opposite of the odd clip where it matters for writing: a whole number held as a double, an
  // empty marker list, and nulls for the title and the trash time. Its own id and path keep it a
  // separate row.
  library::Clip whole = odd;
  whole.id = "whole";
  whole.path = "/v/c.mp4";
  whole.fps = 60.0;
  whole.created_at = 1700000000000;
  whole.deleted_at = std::nullopt;
  whole.markers.clear();
  whole.title = std::nullopt;
  ASSERT_TRUE(library::insert_clip(*state->db, whole).ok());

  for (const char* sort : {"newest", "oldest"}) {
    library::ClipQuery q{"all", std::nullopt, std::nullopt, sort};
    auto clips = library::query_clips(*state->db, q);
    ASSERT_TRUE(clips.ok());
    ASSERT_EQ(clips->size(), 3u);
    // This is the slower way, records to value tree to text, and it serves as the reference. The
    // direct writer and then the dispatched command must give the same bytes, for both sort
    // orders.
    auto before = app::ordered_value(*clips);
    ASSERT_TRUE(before.ok());
    auto text = app::list_clips_text(*state->db, q);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, json::to_string(*before));
    auto answered = call("list_clips", std::string(R"({"query":{"view":"all","sort":")") + sort + "\"}}");
    ASSERT_EQ(answered.kind, Kind::Json);
    EXPECT_EQ(answered.text, *text);
  }
  auto none = call("list_clips", R"({"query":{"view":"trash"}})");
  ASSERT_EQ(none.kind, Kind::Json);
  // No clips gives an empty array, never null, so a page can loop over the answer as it is.
  EXPECT_EQ(none.text, "[]");
}

// The list runs off the thread that dispatched it (the window's), and its
// answers still come in the order of the calls: a newer list never arrives
// before an older one and is never overwritten by it.
TEST_F(LibraryCommands, ListsAnswerOffTheCallingThreadInCallOrder) {
  // Enough rows to make the "all" answer long, while the "trash" answer is just an empty array.
  // Without an ordered queue the short ones would tend to finish first.
  for (int i = 0; i < 300; ++i) add("c" + std::to_string(i), "/v/" + std::to_string(i) + ".mp4");
  // Shared by this thread and the one that answers, so order and on_caller are touched under the
  // mutex.
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;
    bool on_caller = false;
  } seen;
  const auto caller = std::this_thread::get_id();
  constexpr int kCalls = 24;
  for (int i = 0; i < kCalls; ++i) {
    talvo::shell::Invoke invoke;
    invoke.command = "list_clips";
    invoke.window = "main";
    // Long and short answers in turn: a short one must not overtake.
    invoke.args = *json::parse(i % 2 ? R"({"query":{"view":"trash"}})" : R"({"query":{"view":"all"}})");
    // The call's number is captured by value, because i has moved on by the time the answer comes.
    // seen is captured by reference and has to outlive the replies, which is why the test waits
    // for them below.
    talvo::shell::Responder reply([&seen, i, caller](talvo::shell::Reply r) {
      std::lock_guard lock(seen.mutex);
      EXPECT_EQ(r.kind, Kind::Json);
      // Once true it stays true, so a single answer on the calling thread is enough to fail the
      // test.
      seen.on_caller = seen.on_caller || std::this_thread::get_id() == caller;
      seen.order.push_back(i);
      seen.changed.notify_all();
    });
    // Returns before the answer is there. The invoke is moved away, so each round builds a new
    // one.
    ASSERT_TRUE(app::handle_invoke(app, bodies, std::move(invoke), reply));
  }
  std::unique_lock lock(seen.mutex);
  // Waiting gives the mutex back to the responders, and the count is tested again after each
  // wake-up, so answers that came before the wait began aren't missed. The minute is a limit for a
  // hang, not an expected duration.
  ASSERT_TRUE(seen.changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen.order.size() == kCalls; }));
  std::vector<int> expected(kCalls);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(seen.order, expected);
  EXPECT_FALSE(seen.on_caller);
}
