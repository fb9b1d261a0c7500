// Library maintenance figures:
//   - import_folder of 1,000 small files, the fake recorder (a real process
//     on a real pipe) answering every probe and thumbnail at once;
//   - enforce_storage_limit on a library of 100,000 clips, once where the
//     limit cannot be met (the whole library is read and filtered, nothing
//     deleted) and once deleting the oldest clips that cover the excess.
//
//   build/bench/maintenance_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "async/runtime.hpp"
#include "db/database.hpp"
#include "library/folder_import.hpp"
#include "library/library_counts.hpp"
#include "library/library_host.hpp"
#include "library/storage_limit.hpp"
#include "recorder/client.hpp"
#include "recorder/host.hpp"

using namespace talvo;
namespace fs = std::filesystem;

namespace {

// mkdtemp overwrites the six X characters in place, which is why it gets the writable buffer of a
// local string. The returned path is then the directory it created, and a failure aborts the run.
fs::path make_temp(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / stem).string() + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// Stands in for the application behind the library code: a real database in a temporary directory,
// settings held in memory, and notifications dropped. The import benchmark also gives it a
// recorder client; the storage benchmarks leave that empty.
class BenchHost : public library::LibraryHost {
 public:
  explicit BenchHost(fs::path dir) : dir_(std::move(dir)) {
    auto opened = db::open_database(dir_ / "talvo.db");
    if (!opened) die(opened.error().to_string());
    db_ = std::move(*opened);
    // The member named settings does not hide the namespace here, because a name before :: is
    // looked up only among namespaces, types and templates.
    settings = settings::default_settings();
    // Matches the start of the clip paths kGenerate writes, such as
    // /bench/clips/game-07/clip-000007.mp4.
    settings.recorder.clip_folder = "/bench/clips";
  }
  db::Database& database() override { return *db_; }
  fs::path data_dir() const override { return dir_; }
  // Returns a copy, so a limit or folder changed between calls shows up from the next call on.
  settings::AppSettings current_settings() const override { return settings; }
  void emit(std::string_view, const json::Value&) override { ++events; }
  void notify(std::string, std::string) override {}
  void allow_directory(const fs::path&) override {}
  Result<void> add_library_folder(const fs::path& folder) override {
    settings.library_folders.push_back(folder);
    return ok();
  }
  // The client must be set before this is awaited, since the optional is dereferenced unchecked. A
  // recorder error is converted to the library's error type, and a good answer is moved out
  // instead of copied.
  asio::awaitable<Result<json::Value>> recorder_request(std::string method, json::Value params,
                                                        std::chrono::milliseconds limit) override {
    auto r = co_await client->request(std::move(method), std::move(params), limit);
    if (!r) co_return r.error().to_error();
    co_return std::move(r).value();
  }

  settings::AppSettings settings;
  std::atomic<int> events{0};
  // Optional because the host is built first and the client is started afterwards.
  std::optional<recorder::RecorderClient> client;

 private:
  fs::path dir_;
  std::shared_ptr<db::Database> db_;
};

// Keeps just the connection state from what the client reports. It is atomic so that the benchmark
// thread can poll it while the client runs on the runtime.
class QuietRecorderHost : public recorder::RecorderHost {
 public:
  std::atomic<bool> connected{false};
  void on_recorder_event(std::string, json::Value) override {}
  void publish_status(const recorder::RecorderStatus& s) override { connected = s.connected; }
  settings::RecorderSettings recorder_settings() override { return settings::default_recorder_settings(); }
  bool manual_session_active() override { return false; }
};

// Takes the folder by value so that the text lives in the coroutine frame until the import ends.
// The caller unwraps two layers: *n is the Result, **n the number of files imported.
asio::awaitable<std::optional<Result<uint32_t>>> run_import(BenchHost& host, std::string folder) {
  co_return co_await library::import_folder(host, std::move(folder));
}

void BM_ImportFolder1000(benchmark::State& state) {
  auto dir = make_temp("talvo-bench-import");
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // The temporary stream is flushed and closed at the end of this statement, so the script is
  // complete before the recorder starts.
  std::ofstream(dir / "script.json") << R"({"methods":{
    "media.probe":{"result":{"path":"x","durationMs":30000,"width":1920,"height":1080,"fps":60.0,
                             "videoCodec":"h264","audioTracks":2,"sizeBytes":1000}},
    "media.thumbnail":{"result":null}}})";
  ::setenv("TALVO_FAKE_RECORDER_SCRIPT", (dir / "script.json").c_str(), 1);
  auto folder = dir / "Imports";
  // Spreads the files over ten subfolders of 100 each; file 123 becomes "Game 3/clip-123.mp4".
  for (int i = 0; i < 1000; ++i) {
    auto sub = folder / ("Game " + std::to_string(i % 10));
    fs::create_directories(sub);
    std::ofstream(sub / ("clip-" + std::to_string(i) + ".mp4")) << "x";
  }

  // Declared before the host and its client, so it is destroyed after them.
  async::Runtime rt(3);
  auto recorder_host = std::make_shared<QuietRecorderHost>();
  BenchHost host(dir);
  // Goes up from the running binary, not the working directory: build/bench/maintenance_bench
  // gives build, and the recorder's path is added to that.
  auto exe = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools/fake-recorder/talvo-fake-recorder";
  host.client = recorder::RecorderClient::start(rt.executor(), exe, recorder_host);
  // Polls once a millisecond, up to 10,000 times, so a recorder that does not connect ends the
  // wait after roughly ten seconds.
  for (int i = 0; i < 10000 && !recorder_host->connected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!recorder_host->connected) {
    state.SkipWithError("the fake recorder did not connect");
    return;
  }
  uint32_t imported = 0;
  for (auto _ : state) {
    auto n = rt.block_on(run_import(host, folder.string()));
    if (!*n) {
      state.SkipWithError((*n).error().to_string().c_str());
      break;
    }
    imported = **n;
    // Clearing the rows is left out of the timing and lets the next run start without the clips
    // this one added. The inner block releases the database lock before timing resumes.
    state.PauseTiming();
    {
      auto lock = host.database().lock();
      (void)lock.exec("DELETE FROM clips");
    }
    state.ResumeTiming();
  }
  // For the rate below, 1,000 files over 5 runs taking 2 seconds in total would be 2,500 files per
  // second, inverted to 0.0004 seconds per file.
  state.counters["files"] = imported;
  // Seconds per file, shown in the unit the figure needs.
  state.counters["s/file"] = benchmark::Counter(imported, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
  // Stopping is only requested here, so the loop waits up to about five seconds for it to finish
  // before the directory is removed.
  host.client->request_stop();
  for (int i = 0; i < 5000 && !host.client->is_stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Sizes from about 1 MB to 900 MB, 5% favourites, 5% imports, 5% trashed;
// every figure derives from the row number.
constexpr const char* kGenerate = R"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)
INSERT INTO clips (id, kind, path, thumbnail_path, created_at, duration_ms, width, height, fps, size_bytes,
                   audio_tracks, game_id, game_name, trigger, markers, title, favorite, deleted_at)
SELECT printf('%013d%08x', i, i * 2654435761 % 4294967296), 'clip',
       printf('/bench/clips/game-%02d/clip-%06d.mp4', i % 50, i),
       printf('/bench/data/thumbnails/%06d.jpg', i),
       1700000000000 + i * 60000, 30000, 1920, 1080, 60.0,
       1000000 + (i * 15485863 % 900000000), 2,
       printf('game-%02d', i % 50), printf('Game %02d', i % 50),
       CASE WHEN i % 20 = 9 THEN 'import' ELSE 'hotkey' END,
       '[]', NULL,
       CASE WHEN i % 20 = 4 THEN 1 ELSE 0 END,
       CASE WHEN i % 20 = 11 THEN 1700000000000 + i ELSE NULL END
FROM n)";

// Binds size as ?1, giving rows 0 to size - 1. At 100,000 rows, favourites (i % 20 = 4), imports
// (9) and trashed clips (11) are 5,000 each and never overlap. The lock is released on return,
// before the caller uses the database.
std::unique_ptr<BenchHost> generated_library(int size) {
  auto host = std::make_unique<BenchHost>(make_temp("talvo-bench-limit"));
  auto lock = host->database().lock();
  auto stmt = lock.prepare(kGenerate);
  if (!stmt || !stmt->bind(1, int64_t{size}) || !stmt->run()) die("could not generate the library");
  return host;
}

// Reads the total from the database, as the generated rows have no files on disk to measure.
uint64_t used_bytes(BenchHost& host) { return library::query_library_counts(host.database())->size_bytes; }

void BM_StorageLimitCannotBeMet(benchmark::State& state) {
  auto host = generated_library(static_cast<int>(state.range(0)));
  // Limit 0: the favourites count but are never candidates.
  host->settings.storage_limit_gb = 0;
  std::atomic<bool> full{false};
  for (auto _ : state) library::enforce_storage_limit(*host, "none", full);
  state.counters["deleted"] = 0;
}

// The limit is worked out again before each run, because earlier runs have already shrunk the
// library. The shift rounds down to whole GiB: 10.6 GiB in use gives a limit of 10, leaving 0.6 to
// clear. The counter reports the last run only.
void BM_StorageLimitDeletesOldest(benchmark::State& state) {
  auto host = generated_library(static_cast<int>(state.range(0)));
  std::atomic<bool> full{false};
  int64_t before = 0, after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Just under the library's size: the oldest few clips cover the excess.
    host->settings.storage_limit_gb = static_cast<uint32_t>(used_bytes(*host) >> 30);
    before = library::query_library_counts(host->database())->all;
    state.ResumeTiming();
    library::enforce_storage_limit(*host, "none", full);
    state.PauseTiming();
    after = library::query_library_counts(host->database())->all;
    state.ResumeTiming();
  }
  state.counters["deleted/run"] = static_cast<double>(before - after);
}

// The filter alone, on the clips as the list gives them.
void BM_StorageLimitCandidatesOnly(benchmark::State& state) {
  std::vector<library::Clip> clips(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < clips.size(); ++i) {
    clips[i].id = std::to_string(i);
    clips[i].path = "/bench/clips/game-" + std::to_string(i % 50) + "/clip-" + std::to_string(i) + ".mp4";
    clips[i].trigger = "hotkey";
  }
  for (auto _ : state) {
    state.PauseTiming();
    // The filter works on the vector it is given, so each run needs a fresh copy; otherwise later
    // runs would time an already filtered list. Copying is not timed.
    auto copy = clips;
    state.ResumeTiming();
    library::storage_limit_candidates(copy, "none", "/bench/clips");
    benchmark::DoNotOptimize(copy);
  }
}

}  // namespace

BENCHMARK(BM_StorageLimitCandidatesOnly)->Arg(100000)->Unit(benchmark::kMillisecond);
// Five runs are fixed here. Real time is used because the work happens on runtime threads and in
// the recorder process, which the benchmark thread's CPU time would miss.
BENCHMARK(BM_ImportFolder1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_StorageLimitCannotBeMet)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StorageLimitDeletesOldest)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
