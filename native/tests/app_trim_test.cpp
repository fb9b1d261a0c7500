#include "app_support.hpp"

#include <fstream>

#include "app/trim.hpp"
#include "i18n/translate.hpp"
#include "library/clip_edits.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"

namespace app = talvo::app;
namespace json = talvo::json;
namespace library = talvo::library;
namespace rpc = talvo::rpc;
using talvo::apptest::CoreFixture;
using Kind = talvo::shell::Reply::Kind;

// Only the last extension is cut, so a.b.mp4 at attempt 12 gives "a.b (trim 12).mp4". Attempt 1
// carries no number. A name that already ends in the suffix simply gets it again.
TEST(TrimNames, CandidatesKeepTheStemAndAlwaysEndInMp4) {
  EXPECT_EQ(app::trim_candidate("/v/Game.mkv", "recorte", 1), "/v/Game (recorte).mp4");
  EXPECT_EQ(app::trim_candidate("/v/Game.mkv", "recorte", 2), "/v/Game (recorte 2).mp4");
  EXPECT_EQ(app::trim_candidate("/v/Game (recorte).mp4", "recorte", 1), "/v/Game (recorte) (recorte).mp4");
  // The copy's name is made here: a source named with an override does not pass it on.
  EXPECT_EQ(app::trim_candidate("/v/clip\u202Egnp.exe.mp4", "recorte", 1), "/v/clipgnp.exe (recorte).mp4");
  // A leading dot belongs to the stem, so this name has no extension to cut.
  EXPECT_EQ(app::trim_candidate("/v/.hidden", "trim", 1), "/v/.hidden (trim).mp4");
  EXPECT_EQ(app::trim_candidate("/v/a.b.mp4", "trim", 12), "/v/a.b (trim 12).mp4");
  // The root has no file name to take a stem from, so "clip" is used.
  EXPECT_EQ(app::trim_candidate("/", "trim", 1), "/clip (trim).mp4");
  // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, whose bytes are EF BF BD, so the
  // new name is valid text.
  EXPECT_EQ(app::trim_candidate("/v/bad\xff.mp4", "trim", 1), "/v/bad\xEF\xBF\xBD (trim).mp4");
}

TEST(TrimNames, TakenAndReservedNamesAreSkipped) {
  talvo::libtest::TempFolder dir;
  auto source = dir / "Game.mp4";
  // The returned object holds the name for as long as it lives, so these results have to stay in
  // scope for later calls to skip their names.
  auto first = app::unique_file_name(source, "recorte");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->path(), dir / "Game (recorte).mp4");
  // A second trim at the same time never gets the name the first holds.
  auto second = app::unique_file_name(source, "recorte");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->path(), dir / "Game (recorte 2).mp4");
  dir.write("Game (recorte 3).mp4");
  // The link's target does not exist, so a check that follows links would call this name free. It
  // must count as taken: with 1 and 2 held, 3 a file and 4 this link, the next name is 5.
  std::filesystem::create_symlink(dir / "nowhere", dir / "Game (recorte 4).mp4");
  auto third = app::unique_file_name(source, "recorte");
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third->path(), dir / "Game (recorte 5).mp4");
  { auto dropped = std::move(*first); }
  // The first holder was moved into a block and destroyed at its end, which frees its name. The
  // search starts again from attempt 1, so that name is given although 2 and 5 are still held.
  auto again = app::unique_file_name(source, "recorte");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->path(), dir / "Game (recorte).mp4");
}

// The start is counted back from the requested end by the length written, but is not later than
// the requested start nor below zero. With 13500 ms written, 20000 - 13500 gives 6500, so the
// marker at 10000 lands at 3500. With 11000 the sum gives 9000, yet the requested 8000 stands.
// With 30000, longer than the end itself, the start is 0.
TEST(TrimMarkers, KeptInsideTheSpanShiftedByTheEffectiveStart) {
  std::vector<rpc::ClipMarker> markers{{"kill", "a", 5000}, {"kill", "b", 10000}, {"kill", "c", 20000},
                                       {"kill", "d", 20001}};
  struct Case {
    uint64_t written;
    uint64_t start;
    std::vector<uint64_t> offsets;
  } cases[] = {
      {12000, 8000, {2000, 12000}},
      {13500, 6500, {3500, 13500}},
      {11000, 8000, {2000, 12000}},
      {30000, 0, {5000, 10000, 20000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    uint64_t start = app::effective_start(8000, 20000, c.written);
    EXPECT_EQ(start, c.start);
    std::vector<uint64_t> offsets;
    // The end counts as inside the span: the marker at 20000 is kept and the one at 20001 is
    // dropped. A marker before the start is dropped too, as its offset would be negative.
    for (const auto& m : app::trim_markers(markers, start, 20000)) offsets.push_back(m.offset_ms);
    EXPECT_EQ(offsets, c.offsets);
  }
}

namespace {

// The source is a favourite, has a trash time, a title and markers, so the tests can tell what a
// trimmed copy takes over from it and what it must not.
class Trim : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    source.id = "src";
    source.kind = "clip";
    source.path = temp.path() / "Game.mp4";
    source.trigger = "hotkey";
    source.title = "Final";
    source.favorite = true;
    source.deleted_at = 5;
    source.game_id = "g";
    source.game_name = "Juego";
    source.markers = {{"kill", "a", 5000}, {"kill", "b", 10000}, {"kill", "c", 20000}};
    ASSERT_TRUE(library::insert_clip(*state->db, source).ok());
    recorder->answer("media.trim", [](const json::Value& p) -> app::RequestOutcome {
      // Written where it was asked for, as a recorder does.
      std::ofstream(p.find("outPath")->as_string()) << "trimmed";
      // The duration is 12000 whatever span was asked for. That equals 20000 - 8000, the span of
      // the main test, so there the effective start is the requested one.
      json::Object info{{"path", *p.find("outPath")},       {"durationMs", json::Value(12000)},
                        {"width", json::Value(1280)},      {"height", json::Value(720)},
                        {"fps", json::Value(30.0)},        {"videoCodec", json::Value("h264")},
                        {"audioTracks", json::Value(1)},   {"sizeBytes", json::Value(99)}};
      return json::Value(info);
    });
  }
  library::Clip source;
};

}  // namespace

// A failed thumbnail does not undo the trim: the item is made with a null thumbnailPath. The title
// and game come from the source, while the favourite mark and the trash time do not.
TEST_F(Trim, MakesANewItemBesideTheSource) {
  recorder->fail("media.thumbnail", app::FailureKind::Remote, "no");
  auto reply = call("trim_clip", R"({"id":"src","startMs":8000,"endMs":20000})");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  const auto& clip = reply.value;
  EXPECT_EQ(clip.find("path")->as_string(), (temp.path() / "Game (recorte).mp4").string());
  EXPECT_EQ(clip.find("title")->as_string(), "Final (recorte)");
  EXPECT_EQ(clip.find("trigger")->as_string(), "edit");
  EXPECT_EQ(clip.find("favorite")->as_bool(), false);
  EXPECT_TRUE(clip.find("deletedAt")->is_null());
  EXPECT_TRUE(clip.find("thumbnailPath")->is_null());
  EXPECT_EQ(clip.find("gameName")->as_string(), "Juego");
  // The marker at 5000 lies before the start at 8000 and is gone; 10000 and 20000 become 2000 and
  // 12000.
  EXPECT_EQ(json::to_string(*clip.find("markers")),
            R"([{"kind":"kill","label":"b","offsetMs":2000},{"kind":"kill","label":"c","offsetMs":12000}])");
  auto changed = shell.events("library://changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload.find("reason")->as_string(), "trimmed");
  EXPECT_EQ(*changed[0].payload.find("clip"), clip);
  auto thumb = recorder->requests("media.thumbnail").at(0).params;
  EXPECT_EQ(thumb.find("width")->as_uint(), 480u);
  EXPECT_EQ(thumb.find("atMs")->as_uint(), 0u);
  // The source stays as it was.
  EXPECT_EQ(*library::load_clip(*state->db, "src").value(), source);
}

// media.thumbnail has no script here, so the fake answers with a null success. That is enough for
// thumbnailPath to be set, though the fake writes no picture. A source without a title gives a
// copy without one, not a title made of the suffix alone.
TEST_F(Trim, EnglishSuffixUntitledSourceAndAThumbnail) {
  state->settings->value.language = "en";
  ASSERT_TRUE(library::update_title(*state->db, "src", std::nullopt).ok());
  auto reply = call("trim_clip", R"({"id":"src","startMs":0,"endMs":1})");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  EXPECT_EQ(reply.value.find("path")->as_string(), (temp.path() / "Game (trim).mp4").string());
  EXPECT_TRUE(reply.value.find("title")->is_null());
  EXPECT_EQ(std::filesystem::path(reply.value.find("thumbnailPath")->as_string()).parent_path(),
            state->data_dir / "thumbnails");
}

// The path and size in the recorder's answer are checked before an item is made from them. The
// last size, 1 << 51, is 2251799813685248 bytes, and the error shows it in full.
TEST_F(Trim, AFileTheRecorderSaysItWroteElsewhereOrOfNoPossibleSizeIsRefused) {
  talvo::libtest::TempFolder elsewhere;
  auto outside = elsewhere.write("x.mp4");
  struct Case {
    std::string path;
    uint64_t size;
    std::string error;
  } cases[] = {
      {"/etc/hostname", 99, "recorte del recorder rechazado (fuera de la carpeta de clips): /etc/hostname"},
      {outside.string(), 99, "recorte del recorder rechazado (fuera de la carpeta de clips): " + outside.string()},
      {"", 99, "recorte del recorder rechazado (ruta vacía): "},
      {(temp.path() / "Game (recorte).mp4").string(), uint64_t{1} << 51,
       "recorte del recorder rechazado (tamaño imposible: 2251799813685248 bytes): " +
           (temp.path() / "Game (recorte).mp4").string()},
  };
  // The last case names this file. It exists beside the source, which leaves the size as the
  // reason to refuse it.
  temp.write("Game (recorte).mp4");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Capturing c by reference holds because call() waits for the answer within this round, and
    // the next round sets a new script before it calls.
    recorder->answer("media.trim", [&c](const json::Value&) -> app::RequestOutcome {
      json::Object info{{"path", json::Value(c.path)},   {"durationMs", json::Value(12000)},
                        {"width", json::Value(1280)},    {"height", json::Value(720)},
                        {"fps", json::Value(30.0)},      {"videoCodec", json::Value("h264")},
                        {"audioTracks", json::Value(1)}, {"sizeBytes", json::Value(c.size)}};
      return json::Value(info);
    });
    auto reply = call("trim_clip", R"({"id":"src","startMs":0,"endMs":5})");
    ASSERT_EQ(reply.kind, Kind::Error);
    EXPECT_EQ(reply.error, c.error);
  }
  EXPECT_TRUE(shell.events("library://changed").empty());
  // SetUp gave the source a trash time, so it is the one clip in this view and must still be there
  // after the refusals.
  EXPECT_EQ(library::query_clips(*state->db, {.view = "trash", .game_id = {}, .search = {}, .sort = "newest"})->size(),
            1u);
}

TEST_F(Trim, RefusalsAnswerTheirTexts) {
  // The end must come after the start: 5 to 5 is empty and is refused.
  EXPECT_EQ(call("trim_clip", R"({"id":"src","startMs":5,"endMs":5})").error,
            talvo::i18n::translate("es", "error.trimRange"));
  EXPECT_EQ(call("trim_clip", R"({"id":"none","startMs":0,"endMs":5})").error,
            talvo::i18n::translate("es", "error.clipMissing"));
  // A timeout is told apart by its kind and gets its own translated text, not the text stored in
  // the failure.
  recorder->fail("media.trim", app::FailureKind::Timeout);
  EXPECT_EQ(call("trim_clip", R"({"id":"src","startMs":0,"endMs":5})").error,
            talvo::i18n::translate("es", "error.recorderTimeout"));
  // The request succeeds but carries a string where an object is needed. This must still end as an
  // error reply, with no library event.
  recorder->answer("media.trim", [](const json::Value&) -> app::RequestOutcome { return json::Value("nope"); });
  auto bad = call("trim_clip", R"({"id":"src","startMs":0,"endMs":5})");
  EXPECT_EQ(bad.kind, Kind::Error);
  EXPECT_NE(bad.error.find("invalid type"), std::string::npos) << bad.error;
  EXPECT_TRUE(shell.events("library://changed").empty());
}
