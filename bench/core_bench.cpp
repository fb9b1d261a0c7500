// From the recorder's clipSaved to the library://changed event leaving the
// core: the core with the real recorder link, a real pipe and the fake
// recorder, saving 1,000 clips into a library that already holds 10,000.
//
// Each clip is asked for with saveClip; the fake answers and writes that
// clip's clipSaved line right after its reply. The figure is taken from the
// moment the request is sent to the moment the event is emitted, so it holds
// one trip of the request to the fake on top of the notification's path
// (recorder_bench gives that round trip on its own). Prints p50, p99 and max
// in microseconds.
//
// The fake recorder is looked for at tools/fake-recorder/ in the build tree
// (or TALVO_FAKE_RECORDER names it).

#include "app/coroutine.hpp"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "app/application.hpp"
#include "app/client_link.hpp"
#include "app/lifecycle.hpp"
#include "app/recorder_host.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "async/runtime.hpp"
#include "library/clip_rows.hpp"
#include "protocol/json/writer.hpp"
#include "protocol/rpc/methods.hpp"
#include "settings/app_settings.hpp"

namespace {

using namespace talvo;
using Clock = std::chrono::steady_clock;

constexpr int kLibrary = 10'000;
constexpr int kClips = 1'000;

std::filesystem::path fake_path() {
  if (const char* p = std::getenv("TALVO_FAKE_RECORDER")) return p;
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  return self.parent_path().parent_path() / "tools" / "fake-recorder" / "talvo-fake-recorder";
}

// Notes when each clip's library://changed leaves the core.
class TimingShell : public app::ShellServices {
 public:
  void emit(std::string_view event, const json::Value& sent) override {
    auto now = Clock::now();
    // Sent in the records' member order; sorted here for lookups.
    json::Value payload = sent;
    normalize(payload);
    if (event == "recorder://status" && payload.find("connected") && payload.find("connected")->as_bool()) {
      std::lock_guard lock(mutex);
      connected = true;
      cv.notify_all();
      return;
    }
    if (event != "library://changed") return;
    const json::Value* clip = payload.find("clip");
    if (!clip || !clip->is_object()) return;
    std::lock_guard lock(mutex);
    seen[clip->find("id")->as_string()] = now;
    cv.notify_all();
  }
  void allow_directory(const std::filesystem::path&) override {}
  void allow_file(const std::filesystem::path&) override {}
  bool main_window_active() override { return false; }
  void notify(std::string, std::string) override {}
  Result<void> build_main_window(bool) override { return ok(); }
  void show_main_window() override {}
  void hide_main_window() override {}
  Result<void> open_path(const std::filesystem::path&) override { return ok(); }
  Result<void> reveal_path(const std::filesystem::path&) override { return ok(); }
  Result<void> copy_files(const std::vector<std::string>&) override { return ok(); }
  Result<void> set_launch_at_startup(bool) override { return ok(); }
  void exit(int) override {}
  void show_failure_page(std::string) override {}

  std::mutex mutex;
  std::condition_variable cv;
  bool connected = false;
  std::map<std::string, Clock::time_point> seen;
};

std::string clip_id(int i) { return "bench" + std::to_string(i); }

std::string script(const std::filesystem::path& dir) {
  json::Array replies;
  for (int i = 0; i < kClips; ++i) {
    json::Object params{{"id", json::Value(clip_id(i))},
                        {"path", json::Value((dir / "clips" / (clip_id(i) + ".mp4")).string())},
                        {"thumbnailPath", json::Value(nullptr)},
                        {"createdAt", json::Value(1700000000000LL + i)},
                        {"durationMs", json::Value(30000)},
                        {"width", json::Value(1920)},
                        {"height", json::Value(1080)},
                        {"fps", json::Value(60.0)},
                        {"sizeBytes", json::Value(50'000'000)},
                        {"videoCodec", json::Value("h264")},
                        {"audioTracks", json::Value(2)},
                        {"game", json::Object{{"id", json::Value("g1")}, {"name", json::Value("Juego")},
                                              {"exe", json::Value("j.exe")}, {"pid", json::Value(1)}}},
                        {"trigger", json::Value("hotkey")},
                        {"markers", json::Array{}}};
    json::Object notify{{"notify", json::Value("clipSaved")}, {"params", json::Value(std::move(params))}};
    replies.push_back(json::Object{{"after", json::Array{json::Value(std::move(notify))}}});
  }
  json::Object doc{{"methods", json::Object{{"saveClip", json::Value(std::move(replies))}}}};
  return json::to_string(json::Value(std::move(doc)));
}

void prefill(const std::filesystem::path& data) {
  auto db = db::open_database(data / "talvo.db");
  if (!db) return;
  for (int i = 0; i < kLibrary; ++i) {
    library::Clip c;
    c.id = "old" + std::to_string(i);
    c.kind = "clip";
    c.path = data / "old" / (c.id + ".mp4");
    c.trigger = i % 3 == 0 ? "auto" : "hotkey";
    c.created_at = 1600000000000LL + i;
    c.duration_ms = 30000;
    c.game_id = "g" + std::to_string(i % 40);
    c.game_name = "Juego " + std::to_string(i % 40);
    (void)library::insert_clip(**db, c);
  }
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_ClipSavedToLibraryChanged(benchmark::State& st) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-core-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    st.SkipWithError("no temporary folder");
    return;
  }
  std::filesystem::path dir = tmpl;
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  std::ofstream(dir / "script.json") << script(dir);
  ::setenv("TALVO_FAKE_RECORDER_SCRIPT", (dir / "script.json").c_str(), 1);
  prefill(dir / "data");
  // The recorder writes into the clip folder of the settings, and only there:
  // each clip is a file there before it is reported.
  std::filesystem::create_directories(dir / "clips");
  for (int i = 0; i < kClips; ++i) std::ofstream(dir / "clips" / (clip_id(i) + ".mp4")) << "clip";
  {
    auto db = db::open_database(dir / "data" / "talvo.db");
    auto s = settings::default_settings();
    s.recorder.clip_folder = dir / "clips";
    if (db) (void)db::set_setting(**db, "app", json::to_text(s).value());
  }

  std::vector<double> micros;
  {
    TimingShell shell;
    app::NoDesktop desktop;
    async::Runtime rt(4);
    asio::thread_pool blocking(1);
    app::Application core(shell, desktop, rt.executor(), blocking.get_executor());
    app::SetupOptions options;
    options.data_dir = dir / "data";
    options.start_recorder = [&rt](std::shared_ptr<app::RecorderHost> host) {
      // A clip every few milliseconds is far more than the gate announces;
      // lifted here, so each clip's own path is what is measured.
      host->gate->set_limit(rpc::method::kClipSaved, {1e9, 1e9}, app::EventGate::Limit{1e9, 1e9});
      return app::start_client_link(rt.executor(), fake_path(), std::move(host));
    };
    if (!app::setup(core, options)) {
      st.SkipWithError("start-up failed");
      return;
    }
    {
      std::unique_lock lock(shell.mutex);
      if (!shell.cv.wait_for(lock, std::chrono::seconds(20), [&] { return shell.connected; })) {
        st.SkipWithError("the fake recorder did not connect");
        return;
      }
    }
    auto state = core.state();
    for (auto _ : st) {
      for (int i = 0; i < kClips; ++i) {
        auto sent = Clock::now();
        json::Value params = json::Object{{"seconds", json::Value(nullptr)}};
        auto f = asio::co_spawn(rt.executor(), state->recorder->request("saveClip", std::move(params)),
                                asio::use_future);
        (void)f.get();
        std::unique_lock lock(shell.mutex);
        auto id = clip_id(i);
        if (!shell.cv.wait_for(lock, std::chrono::seconds(10), [&] { return shell.seen.count(id) > 0; })) {
          st.SkipWithError("a clip never reached the library");
          break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(shell.seen[id] - sent).count());
      }
    }
    app::stop_recorder_link(core, std::chrono::seconds(5));
    rt.context().stop();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (micros.empty()) return;
  st.counters["p50_us"] = percentile(micros, 0.50);
  st.counters["p99_us"] = percentile(micros, 0.99);
  st.counters["max_us"] = percentile(micros, 1.0);
  std::printf("clipSaved -> library://changed over %zu clips into %d: p50 %.0f us, p99 %.0f us, max %.0f us\n",
              micros.size(), kLibrary, percentile(micros, 0.50), percentile(micros, 0.99), percentile(micros, 1.0));
}

}  // namespace

BENCHMARK(BM_ClipSavedToLibraryChanged)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
