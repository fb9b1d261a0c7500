/*
 * Checks the editor's projects from the page's JSON to the stored rows and back. Input is read
 * into a ProjectInput, its name is cleaned and its data measured as compact text, and the library
 * commands then store, list, rename, copy or delete the row. The fixture gives each test its own
 * library and a clock moved by hand, so times can be compared exactly. Error texts are mostly
 * looked up by key, in the language the context carries.
 */
#include <gtest/gtest.h>

#include "editor/localized.hpp"
#include "editor/media_kind.hpp"
#include "editor/project_data.hpp"
#include "editor/project_name.hpp"
#include "library/project_commands.hpp"
#include "library/projects.hpp"
#include "library_support.hpp"
#include "protocol/json/reader.hpp"
#include "protocol/json/writer.hpp"

using namespace talvo;
using library::ProjectInput;
using library::ProjectSummary;
using libtest::TempLibrary;

namespace {

constexpr const char* kNameEs = "El proyecto necesita un nombre";

// A clock the test moves by hand.
struct TestClock {
  int64_t now = 1'000'000;
  // The function refers back to this object, so moving now takes effect at once in the context,
  // and the clock must outlive it.
  std::function<int64_t()> fn() {
    return [this] { return now; };
  }
};

// The context is built from the library and the clock, so it has to be declared after both.
struct Projects : ::testing::Test {
  TempLibrary lib;
  TestClock clock;
  library::ProjectContext ctx{*lib, "es", clock.fn()};

  ProjectInput input(std::string name, json::Value data = json::Object{{"media", json::Array{}}}) {
    return ProjectInput{std::move(name), std::move(data), 4500, std::filesystem::path("/thumbs/p.jpg")};
  }
  // A gtest ASSERT cannot be used in a function that returns a value, so a missing project is
  // recorded as a failure and yields an empty string.
  std::string stored_data(const std::string& id) {
    auto p = library::load_project(*lib, id);
    EXPECT_TRUE(p && *p);
    return p && *p ? (*p)->data : std::string();
  }
  size_t row_count() { return library::list_projects(ctx)->size(); }
};

// A data value whose compact text is exactly n bytes: {"a":"xxx..."}.
json::Value data_of_size(std::size_t n) {
  // The wrapping {"a":""} takes 8 bytes, so n must be at least 8 or the subtraction wraps around.
  // For n = 16,777,216 the filler is 16,777,208 characters.
  std::string filler(n - std::string(R"({"a":""})").size(), 'x');
  return json::Object{{"a", json::Value(filler)}};
}

std::string text_of(std::string_view key, std::string_view language = "es") {
  return editor::localized_message(language, key);
}

}  // namespace

TEST(ProjectName, TrimDropControlsAndCutAt120Characters) {
  // Trimming covers Unicode spaces such as U+00A0, U+2003 and U+3000. Control characters inside
  // the name vanish without leaving a space. The literal is split after \x01 because the c that
  // follows would otherwise be read as another hex digit.
  struct Case {
    std::string in;
    std::string out;  // empty: fails
  } cases[] = {
      {"  Montaje  ", "Montaje"},
      {"\u00a0\u2003Final\u3000", "Final"},
      {"a\tb\x01" "c\x7f\u0085d", "abcd"},
      {"   ", ""},
      {"\x01\x02", ""},
      {std::string(130, 'n'), std::string(120, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = editor::validate_project_name(c.in, "es");
    if (c.out.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().to_string(), text_of("error.projectName"));
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.out);
  }
  // Characters, not bytes: 121 two-byte letters keep 120 letters.
  std::string accented;
  for (int i = 0; i < 121; ++i) accented += "é";
  EXPECT_EQ(editor::validate_project_name(accented, "es")->size(), 240u);
}

TEST(ProjectName, ErrorTextFollowsTheLanguage) {
  EXPECT_EQ(editor::validate_project_name("", "en").error().to_string(), text_of("error.projectName", "en"));
  // Without these two checks, a lookup that gave the same or an empty text for both languages
  // would still pass the comparison above.
  EXPECT_NE(text_of("error.projectName", "en"), text_of("error.projectName", "es"));
  EXPECT_FALSE(text_of("error.projectName", "es").empty());
}

TEST(ProjectData, LimitIsOnTheCompactText) {
  auto exact = editor::project_data_json(data_of_size(editor::kProjectDataMaxBytes), "es");
  ASSERT_TRUE(exact);
  // The limit is inclusive: 16 × 1024 × 1024 bytes are accepted and a single byte more is refused.
  EXPECT_EQ(exact->size(), 16'777'216u);
  auto over = editor::project_data_json(data_of_size(editor::kProjectDataMaxBytes + 1), "en");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), text_of("error.projectTooBig", "en"));
}

TEST(MediaKind, ByLowerCasedExtension) {
  // Only the last extension counts, so "a.mp4.part" has no kind. A name that merely starts with a
  // dot, like ".mp4", has no extension at all.
  struct Case {
    const char* path;
    const char* kind;
  } cases[] = {
      {"/a/b.MP4", "video"}, {"c.webm", "video"}, {"x.Opus", "audio"}, {"x.flac", "audio"}, {"i.JPEG", "image"},
      {"i.webp", "image"},   {"t.txt", nullptr},  {"noext", nullptr},  {".mp4", nullptr},   {"a.mp4.part", nullptr},
      {"a.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto k = editor::media_kind(c.path);
    if (!c.kind) {
      EXPECT_FALSE(k);
      continue;
    }
    ASSERT_TRUE(k);
    EXPECT_EQ(*k, c.kind);
  }
}

// The page may leave out the length and the picture, in either form; the
// array form follows the order name, data, durationMs, thumbnailPath.
TEST(ProjectInputRecord, LengthAndPictureMayBeLeftOut) {
  // A missing length reads as 0, but an explicit null is an error, while the picture accepts both.
  // Unknown fields are ignored. The array form goes by position, so a picture given third is taken
  // for the length and refused.
  struct Case {
    const char* text;
    uint64_t duration_ms;
    const char* thumbnail;  // nullptr: none
    const char* error;      // nullptr: read
  } cases[] = {
      {R"({"name":"x","data":{}})", 0, nullptr, nullptr},
      {R"({"name":"x","data":{},"durationMs":1500})", 1500, nullptr, nullptr},
      {R"({"name":"x","data":{},"thumbnailPath":"/t.jpg","durationMs":7})", 7, "/t.jpg", nullptr},
      {R"({"name":"x","data":{},"thumbnailPath":null,"other":1})", 0, nullptr, nullptr},
      {R"(["x",{}])", 0, nullptr, nullptr},
      {R"(["x",{},1500])", 1500, nullptr, nullptr},
      {R"(["x",{},1500,"/t.jpg"])", 1500, "/t.jpg", nullptr},
      {R"(["x",{},0,null])", 0, nullptr, nullptr},
      {R"({"name":"x","data":{},"durationMs":1500.5})", 0, nullptr,
       "invalid type: floating point `1500.5`, expected u64"},
      {R"({"name":"x","data":{},"durationMs":-1})", 0, nullptr, "invalid value: integer `-1`, expected u64"},
      {R"({"name":"x","data":{},"durationMs":null})", 0, nullptr, "invalid type: null, expected u64"},
      {R"({"data":{}})", 0, nullptr, "missing field `name`"},
      {R"({"name":"x"})", 0, nullptr, "missing field `data`"},
      {R"(["x",{},"/t.jpg"])", 0, nullptr, "invalid type: string \"/t.jpg\", expected u64"},
      {R"(["x"])", 0, nullptr, "invalid length 1, expected struct ProjectInput with 4 elements"},
      {R"([])", 0, nullptr, "invalid length 0, expected struct ProjectInput with 4 elements"},
      {R"(["x",{},1,null,5])", 0, nullptr, "invalid length 5, expected fewer elements in array"},
      {R"("x")", 0, nullptr, "invalid type: string \"x\", expected struct ProjectInput"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = json::parse(c.text);
    ASSERT_TRUE(v);
    // The same text is read in two ways, through a parsed value and directly, and both must agree
    // on what is accepted.
    auto from_value = json::from_value<ProjectInput>(*v);
    auto from_text = json::from_text<ProjectInput>(c.text);
    if (c.error) {
      ASSERT_FALSE(from_value);
      EXPECT_EQ(from_value.error().to_string(), c.error);
      // Only the refusal is checked here, since the wording is compared for the parsed value
      // alone.
      EXPECT_FALSE(from_text);
      continue;
    }
    for (const auto* got : {&from_value, &from_text}) {
      ASSERT_TRUE(*got) << got->error().to_string();
      EXPECT_EQ((*got)->name, "x");
      EXPECT_EQ((*got)->duration_ms, c.duration_ms);
      EXPECT_EQ((*got)->thumbnail_path, c.thumbnail ? std::optional<std::filesystem::path>(c.thumbnail) : std::nullopt);
    }
  }
}

TEST_F(Projects, CreateWithoutLengthOrPictureStoresZeroAndNone) {
  auto in = json::from_value<ProjectInput>(*json::parse(R"({"name":"Corto","data":{"media":[]}})"));
  ASSERT_TRUE(in) << in.error().to_string();
  auto p = library::create_project(ctx, *in);
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_EQ(p->duration_ms, 0u);
  EXPECT_EQ(p->thumbnail_path, std::nullopt);
  // The summary returned by create must equal the listed one field for field, so the stored row
  // lost nothing.
  EXPECT_EQ(*library::list_projects(ctx), std::vector<ProjectSummary>{*p});
}

TEST_F(Projects, CreateCleansTheNameAndStoresTheCompactData) {
  auto data = *json::parse(R"({"media": [ {"path": "/v/a.mp4"} ], "b": 1})");
  auto p = library::create_project(ctx, input("  Montaje ", data));
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_EQ(p->name, "Montaje");
  EXPECT_EQ(p->created_at, clock.now);
  EXPECT_EQ(p->updated_at, clock.now);
  EXPECT_EQ(p->duration_ms, 4500u);
  EXPECT_EQ(p->thumbnail_path, std::filesystem::path("/thumbs/p.jpg"));
  EXPECT_EQ(p->id.size(), 21u);
  // The stored text has no spaces and its keys are in name order: "b" comes before "media",
  // although the input had them the other way round.
  EXPECT_EQ(stored_data(p->id), R"({"b":1,"media":[{"path":"/v/a.mp4"}]})");
  EXPECT_EQ(*library::list_projects(ctx), std::vector<ProjectSummary>{*p});
  EXPECT_EQ(json::to_text_unchecked(*p),
            R"({"id":")" + p->id +
                R"(","name":"Montaje","createdAt":1000000,"updatedAt":1000000,"durationMs":4500,)"
                R"("thumbnailPath":"/thumbs/p.jpg"})");
}

TEST_F(Projects, RefusalsStoreNothing) {
  auto blank = library::create_project(ctx, input("   "));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().to_string(), kNameEs);
  auto big = library::create_project(ctx, input("ok", data_of_size(editor::kProjectDataMaxBytes + 1)));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().to_string(), text_of("error.projectTooBig"));
  // Counted before the accepted project below adds a row, so it covers both refusals.
  EXPECT_EQ(row_count(), 0u);
  auto exact = library::create_project(ctx, input("ok", data_of_size(editor::kProjectDataMaxBytes)));
  ASSERT_TRUE(exact);
  EXPECT_EQ(stored_data(exact->id).size(), 16'777'216u);
}

TEST_F(Projects, SaveKeepsCreatedAtAndNeverMovesUpdatedAtBack) {
  auto p = *library::create_project(ctx, input("A"));
  clock.now += 5000;
  auto saved = library::save_project(ctx, p.id, input("B", json::Object{{"v", 2}}));
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(saved->name, "B");
  EXPECT_EQ(saved->created_at, p.created_at);
  EXPECT_EQ(saved->updated_at, clock.now);
  EXPECT_EQ(stored_data(p.id), R"({"v":2})");

  // Clock set back an hour: the stored, later time stays.
  int64_t later = clock.now;
  // The clock stood at 1,005,000 and now reads -2,595,000. The save must keep 1,005,000, so a
  // project does not drop down the list when the system time is corrected.
  clock.now -= 3'600'000;
  auto back = library::save_project(ctx, p.id, input("C"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->updated_at, later);
  // A rename writes the present as it is, even when earlier.
  ASSERT_TRUE(library::rename_project(ctx, p.id, " D "));
  auto listed = library::list_projects(ctx);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "D");
  // This is now the negative time, earlier than created_at: unlike saving, renaming does not keep
  // the later of the two.
  EXPECT_EQ((*listed)[0].updated_at, clock.now);
  EXPECT_EQ((*listed)[0].created_at, p.created_at);
}

TEST_F(Projects, SaveRefusedForTooBigDataLeavesTheRowAsItWas) {
  auto p = *library::create_project(ctx, input("A", json::Object{{"v", 1}}));
  // Moved so that a refused save which still touched updated_at would show up in the comparison of
  // the whole summary.
  clock.now += 10;
  auto r = library::save_project(ctx, p.id, input("B", data_of_size(editor::kProjectDataMaxBytes + 1)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), text_of("error.projectTooBig"));
  EXPECT_EQ(stored_data(p.id), R"({"v":1})");
  EXPECT_EQ((*library::list_projects(ctx))[0], p);
}

TEST_F(Projects, MissingProjectsAreNamedInTheUsersLanguage) {
  auto p = *library::create_project(ctx, input("A"));
  // An id that was deleted and one that never existed must give the same message.
  ASSERT_TRUE(library::delete_project(ctx, p.id));
  std::string missing = text_of("error.projectMissing");
  EXPECT_EQ(library::save_project(ctx, p.id, input("B")).error().to_string(), missing);
  EXPECT_EQ(library::save_project(ctx, "never", input("B")).error().to_string(), missing);
  EXPECT_EQ(library::rename_project(ctx, p.id, "B").error().to_string(), missing);
  EXPECT_EQ(library::duplicate_project(ctx, p.id, "B").error().to_string(), missing);
  // The name is checked before the row is looked for when renaming.
  EXPECT_EQ(library::rename_project(ctx, p.id, " ").error().to_string(), kNameEs);
  // The language is read from the context at each call, so a change applies without building a new
  // one.
  ctx.language = "en";
  EXPECT_EQ(library::rename_project(ctx, p.id, "B").error().to_string(), text_of("error.projectMissing", "en"));
}

TEST_F(Projects, DuplicateCopiesDataByteForByteUnderANewId) {
  auto p = *library::create_project(ctx, input("A"));
  // Text the page would never send: the copy must not reformat or measure it.
  {
    // The inner block ends the statement and the lock before the library calls below use the
    // database again.
    auto lock = lib.db->lock();
    auto stmt = lock.prepare("UPDATE projects SET data = ?1");
    // The odd spacing is deliberate: parsing and writing the data again would lose it, so an exact
    // match proves a plain copy.
    ASSERT_TRUE(stmt->bind(1, std::string_view("{ \"kept\" :  [1, 2] }")));
    ASSERT_TRUE(stmt->run());
  }
  // Sets the copy's times apart from the original's, which also makes the copy the newest entry in
  // the list.
  clock.now += 777;
  auto copy = library::duplicate_project(ctx, p.id, "  Copia ");
  ASSERT_TRUE(copy) << copy.error().to_string();
  EXPECT_NE(copy->id, p.id);
  EXPECT_EQ(copy->name, "Copia");
  EXPECT_EQ(copy->created_at, clock.now);
  EXPECT_EQ(copy->updated_at, clock.now);
  EXPECT_EQ(copy->duration_ms, p.duration_ms);
  EXPECT_EQ(copy->thumbnail_path, p.thumbnail_path);
  EXPECT_EQ(stored_data(copy->id), "{ \"kept\" :  [1, 2] }");
  // Newest change first.
  auto listed = *library::list_projects(ctx);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, copy->id);
}

TEST_F(Projects, DeleteOfUnknownIdSucceedsAndNegativeDurationListsAsZero) {
  auto p = *library::create_project(ctx, input("A"));
  // Deleting an unknown id is a success that changes nothing, whereas saving or renaming one
  // reports a missing project.
  ASSERT_TRUE(library::delete_project(ctx, "ghost"));
  EXPECT_EQ(row_count(), 1u);
  lib.exec("UPDATE projects SET duration_ms = -5");
  // A negative stored length is read as 0. Converted straight to the unsigned field, -5 would
  // become an enormous number.
  EXPECT_EQ((*library::list_projects(ctx))[0].duration_ms, 0u);
  // SQLite accepts text in an integer column unless the table is strict, so the reader must check
  // the type itself. One bad row fails the whole list, with the column named.
  lib.exec("UPDATE projects SET created_at = 'soon'");
  auto bad = library::list_projects(ctx);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "column created_at: expected integer, found text");
  // The temporary library lives until the end of this full expression, long enough for the call.
  // No clock is passed, as listing works without one.
  EXPECT_TRUE(library::list_projects(library::ProjectContext{*TempLibrary().db, "es"})->empty());
}

TEST_F(Projects, LoadedProjectCarriesItsDataAsJson) {
  auto p = *library::create_project(ctx, input("A", *json::parse(R"({"media":[{"path":"/v/a.mp4"}]})")));
  auto stored = library::load_project(*lib, p.id);
  // The outer check is for a database error and the inner one for an id with no row, which is a
  // success holding nothing.
  ASSERT_TRUE(stored && *stored);
  auto project = library::project_from_stored(std::move(**stored));
  ASSERT_TRUE(project);
  // The data appears as a nested object, not as a quoted string, although it is stored as text.
  EXPECT_EQ(*json::to_text(*project),
            R"({"id":")" + p.id +
                R"(","name":"A","createdAt":1000000,"updatedAt":1000000,"durationMs":4500,)"
                R"("thumbnailPath":"/thumbs/p.jpg","data":{"media":[{"path":"/v/a.mp4"}]}})");
  EXPECT_FALSE(*library::load_project(*lib, "ghost"));
}

TEST(EditorMedia, FirstTimeOfAPathIsKept) {
  TempLibrary lib;
  ASSERT_TRUE(library::add_editor_media(*lib, "/v/a.mp4", 10));
  // The second add succeeds but changes nothing: one row remains, still with the time 10.
  ASSERT_TRUE(library::add_editor_media(*lib, "/v/a.mp4", 20));
  EXPECT_TRUE(*library::editor_media_known(*lib, "/v/a.mp4"));
  // Paths are compared by exact case, so "A.mp4" is a different file.
  EXPECT_FALSE(*library::editor_media_known(*lib, "/v/A.mp4"));
  auto lock = lib.db->lock();
  auto stmt = lock.prepare("SELECT COUNT(*), MIN(added_at) FROM editor_media");
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(*stmt->row().int64(0), 1);
  EXPECT_EQ(*stmt->row().int64(1), 10);
}
