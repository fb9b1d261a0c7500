// The folder import end to end against a recorder that answers probes and
// thumbnails in-process: checks, settings, rows, games and the exact
// sequence of events.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <map>

#include "async/runtime.hpp"
#include "i18n/translate.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "library/folder_import.hpp"
#include "library_host_fake.hpp"

namespace talvo::library {
namespace {

namespace fs = std::filesystem;
using libtest::FakeLibraryHost;

const std::string kChanged = R"(library://changed {"reason":"import","clip":null})";

// Whole lines are compared, so a change to the event's keys or their order has to be made here
// too.
std::string progress(uint32_t done, uint32_t total, uint32_t imported, bool finished) {
  return "library://import-progress {\"done\":" + std::to_string(done) + ",\"total\":" + std::to_string(total) +
         ",\"imported\":" + std::to_string(imported) + ",\"finished\":" + (finished ? "true" : "false") + "}";
}

// Results travel through futures, which want a default value.
asio::awaitable<std::optional<Result<uint32_t>>> run_import(libtest::FakeLibraryHost& host, std::string folder) {
  co_return co_await import_folder(host, std::move(folder));
}

// A recorder that probes every file as a video of the duration its name's
// table gives (10 s by default) and makes every thumbnail asked for.
struct ImportFixture : ::testing::Test {
  async::Runtime rt{2};
  FakeLibraryHost host;
  fs::path root = host.lib.folder / "Imports";
  // Keyed by file name without its folder, so files of the same name share an entry. It is read at
  // each probe, so a test can change it between imports.
  std::map<std::string, uint64_t> durations;
  bool thumbnails_fail = false;

  void SetUp() override {
    // The lambda captures the fixture, so a copy given to another host still reads this fixture's
    // durations and thumbnails_fail.
    host.responder = [this](const std::string& method, const json::Value& params) -> Result<json::Value> {
      const auto& o = params.as_object();
      std::string path = o.find("path")->as_string();
      if (method == "media.probe") {
        rpc::MediaInfo info;
        info.path = path;
        auto it = durations.find(fs::path(path).filename().string());
        info.duration_ms = it == durations.end() ? 10'000 : it->second;
        info.width = 1920;
        info.height = 1080;
        info.fps = 60;
        info.video_codec = "h264";
        info.audio_tracks = 2;
        info.size_bytes = 1234;
        return json::to_value_unchecked(info);
      }
      if (method == "media.thumbnail") {
        if (thumbnails_fail) return Error("no se pudo leer el vídeo");
        // Success is a null value and no image is written, so tests here check the stored
        // thumbnail path, not a file on disk.
        return json::Value();
      }
      return Error("unknown method");
    };
  }

  // Creates the file and any folders in the relative path need not exist beforehand. Its contents
  // do not matter here, as the probe's figures come from the responder.
  fs::path video(std::string relative) { return host.lib.folder.write("Imports/" + relative); }
  Result<uint32_t> import(const fs::path& folder) { return *rt.block_on(run_import(host, folder.string())); }
  std::vector<Clip> rows() {
    return *query_clips(*host.lib.db, ClipQuery{.view = "all", .game_id = {}, .search = {}, .sort = "oldest"});
  }
  // Runs a fresh query per call and compares paths exactly; nullopt means the file has no row.
  std::optional<Clip> row_of(const fs::path& p) {
    for (auto& c : rows())
      if (c.path == p) return c;
    return std::nullopt;
  }
  // Gives the parameters as JSON text in the order the requests were made.
  std::vector<std::string> requests_of(std::string_view method) {
    std::vector<std::string> out;
    for (const auto& [m, p] : host.requests)
      if (m == method) out.push_back(json::to_string(p));
    return out;
  }
};

TEST_F(ImportFixture, UnusableFoldersAreRefusedBeforeAnythingChanges) {
  host.lib.folder.write("file.mp4");
  // The four cases are a relative path, a plain file, a missing folder and an empty name.
  for (std::string folder : {std::string("Imports"), (host.lib.folder / "file.mp4").string(),
                             (host.lib.folder / "nope").string(), std::string()}) {
    SCOPED_TRACE(folder);
    auto r = *rt.block_on(run_import(host, folder));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "No se puede usar esa carpeta: " + folder);
  }
  // The refusal follows the language in the host's settings: the same check gave Spanish text
  // above and gives English here.
  host.settings.language = "en";
  auto r = *rt.block_on(run_import(host, "relative/path"));
  EXPECT_EQ(r.error().to_string(), "Can't use that folder: relative/path");
  // The folder is checked before any side effect, so a refusal sends no event, allows no path and
  // writes no settings.
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(host.allowed.empty());
  EXPECT_EQ(host.settings_writes, 0);
}

TEST_F(ImportFixture, NineFilesAnnounceAfterTheFirstFifthAndNinthThenAtTheEnd) {
  for (int i = 0; i < 9; ++i) video("v" + std::to_string(i) + ".mp4");
  auto n = import(root);
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(*n, 9u);
  std::vector<std::string> expected;
  for (uint32_t i = 1; i <= 9; ++i) {
    // True for 1, 5 and 9. Every file succeeds here, so i is also the number imported so far.
    if (i % 4 == 1) expected.push_back(kChanged);
    expected.push_back(progress(i, 9, i, false));
  }
  expected.push_back(progress(9, 9, 9, true));
  expected.push_back(kChanged);
  EXPECT_EQ(host.event_lines(), expected);

  EXPECT_EQ(host.settings.library_folders, std::vector<fs::path>{root});
  EXPECT_EQ(host.settings_writes, 1);
  // Two folders are allowed: the imported one and the one for thumbnails.
  EXPECT_NE(std::find(host.allowed.begin(), host.allowed.end(), root), host.allowed.end());
  EXPECT_NE(std::find(host.allowed.begin(), host.allowed.end(), host.data / "thumbnails"), host.allowed.end());
}

TEST_F(ImportFixture, ThreeFilesAnnounceAfterTheFirstAndAtTheEnd) {
  for (int i = 0; i < 3; ++i) video("v" + std::to_string(i) + ".mp4");
  ASSERT_TRUE(import(root));
  // The next announcement during the run would come at the fifth clip, so with three files the
  // second one is the closing one.
  EXPECT_EQ(host.event_lines(),
            (std::vector<std::string>{kChanged, progress(1, 3, 1, false), progress(2, 3, 2, false),
                                      progress(3, 3, 3, false), progress(3, 3, 3, true), kChanged}));
}

TEST_F(ImportFixture, RowsCarryTheProbeTheThumbnailTheFileTimeAndTheGameOfTheInnermostFolder) {
  auto direct = video("direct.mp4");
  auto nested = video("Raids/Highlights/b.mp4");
  // The upper-case extension checks that matching ignores case.
  auto known = video("Counter Strike 2/c.MP4");
  // The pair is the access and the modification time. In milliseconds, 1'700'000'000 s is
  // 1'700'000'000'000 and 250'000'000 ns adds 250, which is the created_at expected below.
  timespec times[2] = {{1'700'000'000, 250'000'000}, {1'700'000'000, 250'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, direct.c_str(), times, 0), 0);
  ASSERT_TRUE(import(root));

  auto d = row_of(direct);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->trigger, "import");
  EXPECT_EQ(d->kind, "clip");
  EXPECT_EQ(d->created_at, 1'700'000'000'250);
  EXPECT_EQ(d->duration_ms, 10'000u);
  EXPECT_EQ(d->width, 1920u);
  EXPECT_EQ(d->fps, 60.0);
  EXPECT_EQ(d->size_bytes, 1234u);
  EXPECT_EQ(d->audio_tracks, 2u);
  // The image is named after the clip's own id, so files of the same name in different folders do
  // not collide.
  EXPECT_EQ(d->thumbnail_path, host.data / "thumbnails" / (d->id + ".jpg"));
  // A file lying directly in the imported folder gets no game; the root's name is not used.
  EXPECT_FALSE(d->game_id);
  EXPECT_FALSE(d->game_name);
  EXPECT_FALSE(d->favorite);
  EXPECT_FALSE(d->deleted_at);
  EXPECT_TRUE(d->markers.empty());

  auto b = row_of(nested);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->game_id, "import:highlights");
  EXPECT_EQ(b->game_name, "Highlights");
  auto c = row_of(known);
  ASSERT_TRUE(c);
  // The folder is spelled without the hyphen but still matches a known game, so the row takes that
  // game's id and name instead of an import: id.
  EXPECT_EQ(c->game_id, "cs2");
  EXPECT_EQ(c->game_name, "Counter-Strike 2");
  EXPECT_TRUE(fs::is_directory(host.data / "thumbnails"));
}

TEST_F(ImportFixture, ThumbnailIsAskedAtAThirdCappedAtFiveSeconds) {
  auto nine = video("nine.mp4");
  durations = {{"nine.mp4", 9'000}};
  ASSERT_TRUE(import(root));
  auto row = row_of(nine);
  ASSERT_TRUE(row);
  auto asked = requests_of("media.thumbnail");
  ASSERT_EQ(asked.size(), 1u);
  // outPath equals the path later stored in the row, so the clip's id is settled before the
  // thumbnail is requested.
  EXPECT_EQ(asked[0], "{\"atMs\":3000,\"outPath\":\"" + row->thumbnail_path->string() + "\",\"path\":\"" +
                          nine.string() + "\",\"width\":480}");

  // The position is the duration divided by 3, rounded down, and at most 5000. 60'000 gives
  // 20'000, capped to 5'000; 15'002 gives 5000.67, cut to 5'000; 14'999 gives 4999.67, cut to
  // 4'999; 0 stays 0.
  struct Case {
    uint64_t duration, at;
  } cases[] = {{60'000, 5'000}, {0, 0}, {15'002, 5'000}, {14'999, 4'999}};
  for (auto [duration, at] : cases) {
    SCOPED_TRACE(duration);
    // A new host per case starts with an empty library and request list, so x.mp4 counts as new
    // and its thumbnail request is at index 1.
    FakeLibraryHost other;
    other.responder = host.responder;
    auto f = other.lib.folder.write("In/x.mp4");
    durations = {{"x.mp4", duration}};
    ASSERT_TRUE(*rt.block_on(run_import(other, (other.lib.folder / "In").string())));
    ASSERT_EQ(other.requests.size(), 2u);
    EXPECT_EQ(other.requests[1].second.as_object().find("atMs")->as_uint(), at);
  }
}

TEST_F(ImportFixture, ASecondRunAddsNothingAndWritesNoSettings) {
  video("a.mp4");
  video("Game/b.mp4");
  ASSERT_EQ(*import(root), 2u);
  host.events.clear();
  auto again = import(root);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(host.event_lines(), (std::vector<std::string>{progress(0, 0, 0, true), kChanged}));
  // Still the single write of the first run: a folder already listed is not stored again.
  EXPECT_EQ(host.settings_writes, 1);
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(ImportFixture, ListedFolderSpelledDifferentlyIsNotAddedAgain) {
  fs::create_directories(root);
  // Same folder with a redundant /./ at the end. Folders must be compared by what they point to,
  // since comparing the text would add a duplicate.
  host.settings.library_folders = {root.string() + "/./"};
  ASSERT_TRUE(import(root));
  EXPECT_EQ(host.settings_writes, 0);
}

TEST_F(ImportFixture, RecorderDownSkipsEveryFileButCountsThemAll) {
  video("a.mp4");
  video("b.mp4");
  host.responder = [](const std::string&, const json::Value&) -> Result<json::Value> {
    return Error("error.recorderOffline");
  };
  auto n = import(root);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  // Failed files still advance done, while imported stays 0. With nothing imported there is no
  // announcement during the run, just the one at the end.
  EXPECT_EQ(host.event_lines(), (std::vector<std::string>{progress(1, 2, 0, false), progress(2, 2, 0, false),
                                                          progress(2, 2, 0, true), kChanged}));
  EXPECT_TRUE(rows().empty());
  // A file whose probe fails is given up there and no thumbnail is requested.
  EXPECT_TRUE(requests_of("media.thumbnail").empty());
}

TEST_F(ImportFixture, UnreadableProbeSkipsTheFileAndAFailedThumbnailLeavesNone) {
  auto bad = video("bad.mp4");
  auto good = video("good.mp4");
  thumbnails_fail = true;
  auto probe = host.responder;
  // The old responder is captured by value because host.responder now holds this lambda; calling
  // through host.responder would recurse without end.
  host.responder = [&, probe](const std::string& m, const json::Value& p) -> Result<json::Value> {
    // A successful reply of the wrong shape: a string cannot be read as media info, and the file
    // is skipped just as for an error.
    if (m == "media.probe" && p.as_object().find("path")->as_string() == bad.string()) return json::Value("oops");
    return probe(m, p);
  };
  ASSERT_EQ(*import(root), 1u);
  EXPECT_FALSE(row_of(bad));
  auto g = row_of(good);
  ASSERT_TRUE(g);
  // A failed thumbnail does not cost the clip its row; the path is left empty.
  EXPECT_FALSE(g->thumbnail_path);
}

TEST_F(ImportFixture, ARowThatAppearsMeanwhileMakesTheFileNotCounted) {
  auto a = video("a.mp4");
  auto probe = host.responder;
  // The probe comes after the new files have been listed and before the row is inserted, so adding
  // a row for the same path here makes the import's own insert find it taken.
  host.responder = [&, probe](const std::string& m, const json::Value& p) -> Result<json::Value> {
    if (m == "media.probe") {
      auto c = libtest::make_clip("racer");
      c.path = a;
      EXPECT_TRUE(insert_clip(*host.lib.db, c));
    }
    return probe(m, p);
  };
  ASSERT_EQ(*import(root), 0u);
  // The total was fixed at 1 before the other row appeared, so the file counts as done but not as
  // imported.
  EXPECT_EQ(host.event_lines(), (std::vector<std::string>{progress(1, 1, 0, false), progress(1, 1, 0, true), kChanged}));
}

TEST_F(ImportFixture, SettingsStoreFailureIsReturnedWithTheFolderStillAllowed) {
  video("a.mp4");
  host.store_failure = "disk I/O error";
  auto r = import(root);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "disk I/O error");
  // Exactly the imported folder: it is allowed before the settings are stored, and the failure
  // ends the run before the thumbnails folder is allowed.
  EXPECT_EQ(host.allowed, std::vector<fs::path>{root});
  EXPECT_TRUE(host.events.empty());
}

TEST_F(ImportFixture, ThumbnailsFolderThatCannotBeMadeEndsTheRunAfterTheSettingsChange) {
  video("a.mp4");
  // A plain file takes the name the thumbnails folder needs, so the folder cannot be created.
  host.lib.folder.write("thumbnails", "not a folder");
  auto r = import(root);
  ASSERT_FALSE(r);
  // The text comes from the failed creation and is not fixed, so the test just asks that there is
  // one.
  EXPECT_FALSE(r.error().to_string().empty());
  // The settings are stored before the thumbnails folder is made and are not rolled back when that
  // fails.
  EXPECT_EQ(host.settings.library_folders, std::vector<fs::path>{root});
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(rows().empty());
}

TEST_F(ImportFixture, TwoImportsStartedTogetherRunOneAfterTheOther) {
  for (int i = 0; i < 3; ++i) video("A/v" + std::to_string(i) + ".mp4");
  for (int i = 0; i < 5; ++i) video("B/v" + std::to_string(i) + ".mp4");
  // Every request suspends, so two unserialised runs would interleave.
  host.yield_in_requests = true;
  // Separate strands let the two runs proceed at the same time on the runtime's two threads, so it
  // is the import permit that has to keep them apart.
  auto first = asio::co_spawn(rt.make_strand(), run_import(host, (root / "A").string()), asio::use_future);
  auto second = asio::co_spawn(rt.make_strand(), run_import(host, (root / "B").string()), asio::use_future);
  ASSERT_TRUE(*first.get());
  ASSERT_TRUE(*second.get());
  auto lines = host.event_lines();
  // Progress events, announcements during the run and the closing pair: 3 + 1 + 2 = 6 for A and 5
  // + 2 + 2 = 9 for B, 15 in all.
  ASSERT_EQ(lines.size(), (3u + 1 + 2) + (5u + 2 + 2));
  // Whichever run took the permit first sends all its events, final ones
  // included, before the other sends any.
  bool a_first = lines[1].find("\"total\":3") != std::string::npos;
  size_t first_count = a_first ? 3 : 5;
  // (n + 3) / 4 rounds n / 4 up, giving the announcements during the run: 1 for 3 files and 2 for
  // 5. The first run's events therefore end before index 6 or 9.
  size_t split = first_count + (first_count + 3) / 4 + 2;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Announcements carry no total, so they cannot be assigned to a run.
    if (lines[i] == kChanged) continue;
    bool is_a = lines[i].find("\"total\":3") != std::string::npos;
    EXPECT_EQ(is_a == a_first, i < split) << i << ": " << lines[i];
  }
}

TEST(ImportPermit, IsOneProcessWidePermit) {
  // Both calls must return the same object, as separate permits would let two imports run
  // together.
  EXPECT_EQ(&import_permit(), &import_permit());
  auto held = import_permit().try_acquire();
  ASSERT_TRUE(held);
  // Refused while held still has the permit.
  EXPECT_FALSE(import_permit().try_acquire());
}

TEST_F(ImportFixture, OnlyRegularFilesAreImportedAndEachProbeHasItsDeadline) {
  video("a.mp4");
  // A folder, a pipe and a link to a device all carry a video's extension, so the name alone must
  // not be enough to get them probed.
  fs::create_directories(root / "folder.mp4");
  ASSERT_EQ(::mkfifo((root / "pipe.mp4").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root / "device.mp4");
  // Links are followed: this one leads to a regular file and is imported under its own path, next
  // to a.mp4.
  fs::create_symlink(root / "a.mp4", root / "link.mp4");
  ImportLimits limits{std::chrono::milliseconds(1234), std::chrono::milliseconds(5678)};
  // The lambda captures by reference, which holds because block_on finishes before the temporary
  // lambda is destroyed at the end of the statement.
  auto n = *rt.block_on([&]() -> asio::awaitable<std::optional<Result<uint32_t>>> {
    co_return co_await import_folder(host, root.string(), limits);
  }());
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(*n, 2u) << "the file and the link to it";
  std::vector<std::string> probed;
  for (const auto& [method, params] : host.requests)
    if (method == "media.probe") probed.push_back(fs::path(params.as_object().find("path")->as_string()).filename());
  // Folder listings come in no fixed order, so the names are sorted before comparing.
  std::sort(probed.begin(), probed.end());
  EXPECT_EQ(probed, (std::vector<std::string>{"a.mp4", "link.mp4"}));
  // Two files with a probe and a thumbnail each make four requests. A file's thumbnail follows its
  // probe, so index 0 has the probe's limit and index 1 the thumbnail's.
  ASSERT_EQ(host.limits.size(), 4u);
  EXPECT_EQ(host.limits[0], std::chrono::milliseconds(1234));
  EXPECT_EQ(host.limits[1], std::chrono::milliseconds(5678));
}

}  // namespace
}  // namespace talvo::library
