// The folder import against the fake recorder over the real recorder link:
// probes and thumbnails answered by a separate process on a real pipe.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "async/runtime.hpp"
#include "library/clip_query.hpp"
#include "library/folder_import.hpp"
#include "library_host_fake.hpp"
#include "recorder/client.hpp"
#include "support/recording_host.hpp"
#include "support/temp_runtime_dir.hpp"

namespace talvo::library {
namespace {

namespace fs = std::filesystem;

// Points into the build tree, so the fake recorder has to be built before these tests run.
fs::path fake_recorder() { return fs::path(TALVO_BINARY_DIR) / "tools" / "fake-recorder" / "talvo-fake-recorder"; }

// Requests go to the real recorder client.
class LinkedHost : public libtest::FakeLibraryHost {
 public:
  // Empty until the fixture's start() fills it. recorder_request dereferences it unchecked, so
  // start() must come before any import.
  std::optional<recorder::RecorderClient> client;
  asio::awaitable<Result<json::Value>> recorder_request(std::string method, json::Value params,
                                                        std::chrono::milliseconds limit) override {
    {
      // The lock has its own block so that it is released before the co_await: the coroutine may
      // resume on another thread, and a std::mutex must be unlocked by the thread that locked it.
      std::lock_guard l(mutex);
      // Copies, since both values are moved into the client just below. Recording first keeps
      // requests that later fail.
      requests.emplace_back(method, params);
    }
    auto r = co_await client->request(std::move(method), std::move(params), limit);
    if (!r) co_return r.error().to_error();
    co_return std::move(r).value();
  }
};

// The host is held by reference and must outlive the run; the folder is taken by value and lives
// in the coroutine frame.
asio::awaitable<std::optional<Result<uint32_t>>> run_import(LinkedHost& host, std::string folder,
                                                            ImportLimits limits) {
  co_return co_await import_folder(host, std::move(folder), limits);
}

// A short video made by ffmpeg; false when ffmpeg is not installed.
bool make_video(const fs::path& video) {
  // ffmpeg does not create missing folders for its output.
  fs::create_directories(video.parent_path());
  pid_t pid = ::fork();
  // execlp returns only when ffmpeg cannot be started. The child then leaves through _exit, so it
  // does not run the test process's exit handlers or flush its buffers a second time; status 127
  // makes the function return false.
  if (pid == 0) {
    ::execlp("ffmpeg", "ffmpeg", "-v", "quiet", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=1",
             "-pix_fmt", "yuv420p", video.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(video);
}

std::string progress(uint32_t done, uint32_t total, uint32_t imported, bool finished) {
  return "library://import-progress {\"done\":" + std::to_string(done) + ",\"total\":" + std::to_string(total) +
         ",\"imported\":" + std::to_string(imported) + ",\"finished\":" + (finished ? "true" : "false") + "}";
}
const std::string kChanged = R"(library://changed {"reason":"import","clip":null})";

// Members are destroyed in reverse order, so host and the client inside it go before
// recorder_host, the runtime and the folder with the script.
struct RecorderImport : ::testing::Test {
  test::TempRuntimeDir dir;
  async::Runtime rt{3};
  std::shared_ptr<test::RecordingHost> recorder_host = std::make_shared<test::RecordingHost>();
  LinkedHost host;
  fs::path root = host.lib.folder / "Imports";

  // Call before start(): the recorder process gets the script's path through the environment it
  // inherits when launched.
  void script(std::string_view text) {
    std::ofstream(dir.path() / "script.json") << text;
    ::setenv("TALVO_FAKE_RECORDER_SCRIPT", (dir.path() / "script.json").c_str(), 1);
  }
  void start(fs::path exe = fake_recorder()) {
    recorder::RecorderOptions options;
    options.time.factor = 0.01;
    host.client = recorder::RecorderClient::start(rt.executor(), std::move(exe), recorder_host, options);
  }
  // Waits for the link to come up. Tests assert it before importing, so that a skipped file is due
  // to the recorder's answer and not to a link still starting.
  bool connected() {
    return recorder_host->wait_status([](const recorder::RecorderStatus& s) { return s.connected; });
  }
  // The star removes the optional, leaving the Result. Callers that write *import() take the count
  // out of that Result as well.
  Result<uint32_t> import(ImportLimits limits = {}) { return *rt.block_on(run_import(host, root.string(), limits)); }
  std::vector<Clip> rows() {
    return *query_clips(*host.lib.db, ClipQuery{.view = "all", .game_id = {}, .search = {}, .sort = "oldest"});
  }
  // The client stops asynchronously, so it is polled in 10000 steps of 1 ms, at least 10 s, while
  // the runtime is still alive. Clearing the variable keeps this script from reaching the next
  // test.
  void TearDown() override {
    if (host.client) {
      host.client->request_stop();
      for (int i = 0; i < 10000 && !host.client->is_stopped(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_TRUE(host.client->is_stopped());
    }
    ::unsetenv("TALVO_FAKE_RECORDER_SCRIPT");
  }
};

TEST_F(RecorderImport, NineFilesProbedAndThumbnailedThenASecondRunAddsNothing) {
  script(R"({"methods":{
    "media.probe":{"result":{"path":"x","durationMs":9000,"width":1280,"height":720,"fps":30.0,
                             "videoCodec":"h264","audioTracks":1,"sizeBytes":4096}},
    "media.thumbnail":{"result":null}}})");
  for (int i = 0; i < 9; ++i) host.lib.folder.write("Imports/Game/v" + std::to_string(i) + ".mp4");
  start();
  ASSERT_TRUE(connected());

  auto n = import();
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(*n, 9u);
  std::vector<std::string> expected;
  for (uint32_t i = 1; i <= 9; ++i) {
    // The library is announced as changed at the 1st, 5th and 9th imported clip, just before that
    // clip's progress event.
    if (i == 1 || i == 5 || i == 9) expected.push_back(kChanged);
    expected.push_back(progress(i, 9, i, false));
  }
  // The closing pair is sent even though the ninth clip has just been announced.
  expected.push_back(progress(9, 9, 9, true));
  expected.push_back(kChanged);
  EXPECT_EQ(host.event_lines(), expected);
  auto stored = rows();
  ASSERT_EQ(stored.size(), 9u);
  for (const auto& c : stored) {
    EXPECT_EQ(c.duration_ms, 9000u);
    EXPECT_EQ(c.size_bytes, 4096u);
    // The folder name Game is lower-cased and prefixed to form the id.
    EXPECT_EQ(c.game_id, "import:game");
    EXPECT_TRUE(c.thumbnail_path);
  }
  // The thumbnail was asked at a third of 9 s.
  EXPECT_EQ(host.requests[1].first, "media.thumbnail");
  // Index 0 is the first file's probe and index 1 its thumbnail: 9000 / 3 = 3000, under the
  // five-second cap.
  EXPECT_EQ(host.requests[1].second.as_object().find("atMs")->as_uint(), 3000u);

  host.events.clear();
  // Files that already have a row are dropped before counting, so the total is 0 and not 9, yet
  // the closing pair is still sent.
  EXPECT_EQ(*import(), 0u);
  EXPECT_EQ(host.event_lines(), (std::vector<std::string>{progress(0, 0, 0, true), kChanged}));
}

TEST_F(RecorderImport, RecorderRefusalsAndARecorderThatIsDownSkipEveryFile) {
  script(R"({"methods":{"media.probe":{"error":{"code":-32000,"message":"archivo dañado"}}}})");
  host.lib.folder.write("Imports/a.mp4");
  host.lib.folder.write("Imports/b.mp4");
  start();
  ASSERT_TRUE(connected());
  EXPECT_EQ(*import(), 0u);
  EXPECT_TRUE(rows().empty());

  // Now no recorder at all: the link has nothing to run.
  host.client->request_stop();
  // The old client is replaced just below, so its stop is waited for first.
  for (int i = 0; i < 10000 && !host.client->is_stopped(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  host.client = recorder::RecorderClient::start(rt.executor(), dir.path() / "no-recorder-here",
                                                recorder_host, recorder::RecorderOptions{.time = {0.01}, .on_backoff = {}});
  host.events.clear();
  EXPECT_EQ(*import(), 0u);
  // The refused files got no row in the first run, so both are found again and the total is 2.
  EXPECT_EQ(host.event_lines(), (std::vector<std::string>{progress(1, 2, 0, false), progress(2, 2, 0, false),
                                                          progress(2, 2, 0, true), kChanged}));
}

// Real media: the fake recorder probes with ffprobe and cuts the thumbnail
// with ffmpeg when they are installed.
TEST_F(RecorderImport, RealVideosGetRealFiguresAndThumbnails) {
  script("{}");
  start();
  ASSERT_TRUE(connected());
  auto video = root / "Raids" / "Highlights" / "clip.mp4";
  if (!make_video(video)) GTEST_SKIP() << "ffmpeg is not installed";

  ASSERT_EQ(*import(), 1u);
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].width, 160u);
  EXPECT_EQ(stored[0].height, 90u);
  // The container's duration need not be exactly one second, so 100 ms either way is accepted.
  EXPECT_NEAR(static_cast<double>(stored[0].duration_ms), 1000.0, 100.0);
  // The innermost folder names the game, not Raids above it.
  EXPECT_EQ(stored[0].game_name, "Highlights");
  ASSERT_TRUE(stored[0].thumbnail_path);
  EXPECT_TRUE(fs::exists(*stored[0].thumbnail_path));
  EXPECT_EQ(stored[0].thumbnail_path->parent_path(), host.data / "thumbnails");
}

// A pipe named like a video would hold whoever opens it (the recorder's
// probe, and the whole import behind it) until something writes to it.
TEST_F(RecorderImport, APipeNamedLikeAVideoIsPassedOver) {
  script("{}");
  start();
  ASSERT_TRUE(connected());
  // Must come before mkfifo, because make_video also creates the root folder the pipe goes into.
  if (!make_video(root / "good.mp4")) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_EQ(::mkfifo((root / "x.mp4").c_str(), 0600), 0);
  ASSERT_EQ(*import(), 1u);
  EXPECT_EQ(host.event_lines().at(0), kChanged);
  EXPECT_EQ(host.event_lines().at(1), progress(1, 1, 1, false)) << "the pipe is not counted";
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].path, root / "good.mp4");
}

TEST_F(RecorderImport, AProbeThatNeverAnswersIsGivenUpAndTheNextFileIsImported) {
  // A list scripts successive calls: the first probe gets no answer and the second gets the
  // result. The test checks counts and not names, so it does not matter which file is probed
  // first.
  script(R"({"methods":{
    "media.probe":[{"noAnswer":true},
                   {"result":{"path":"x","durationMs":9000,"width":1280,"height":720,"fps":30.0,
                              "videoCodec":"h264","audioTracks":1,"sizeBytes":4096}}],
    "media.thumbnail":{"result":null}}})");
  host.lib.folder.write("Imports/a.mp4");
  host.lib.folder.write("Imports/b.mp4");
  start();
  ASSERT_TRUE(connected());
  // The first limit is for the probe and the second for the thumbnail. Half a second keeps the
  // wait for the silent probe short.
  auto n = import(ImportLimits{std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(host.event_lines().back(), kChanged);
}

}  // namespace
}  // namespace talvo::library
