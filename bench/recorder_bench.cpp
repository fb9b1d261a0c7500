// Round trips of a small request (saveClip) through the real recorder link
// and a real pipe to the fake recorder: one caller, and 16 callers at once.
// Prints requests per second and the p50/p99 latency in microseconds.
//
// The fake recorder is looked for at tools/fake-recorder/ in the build tree
// (or TALVO_FAKE_RECORDER names it).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "async/runtime.hpp"
#include "recorder/client.hpp"

namespace {

using namespace talvo;
using Clock = std::chrono::steady_clock;

// Every callback returns at once or hands back a fixed answer, so the host adds next to nothing to
// the measured round trip.
class QuietHost : public recorder::RecorderHost {
 public:
  void on_recorder_event(std::string, json::Value) override {}
  void publish_status(const recorder::RecorderStatus&) override {}
  settings::RecorderSettings recorder_settings() override { return settings::default_recorder_settings(); }
  bool manual_session_active() override { return false; }
};

std::filesystem::path fake_path() {
  // The variable wins even when it names no existing file; the Link constructor checks the path
  // before it starts anything.
  if (const char* p = std::getenv("TALVO_FAKE_RECORDER")) return p;
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  // The first parent_path() drops the program's name and the second its folder:
  // /b/bench/recorder_bench gives /b, and the fake is then
  // /b/tools/fake-recorder/talvo-fake-recorder.
  return self.parent_path().parent_path() / "tools" / "fake-recorder" / "talvo-fake-recorder";
}

// Members are destroyed in reverse order, so the client goes before the runtime whose executor it
// was given. Any early return in the constructor leaves `ready` false.
struct Link {
  std::filesystem::path dir;
  async::Runtime rt{4};
  std::optional<recorder::RecorderClient> client;
  bool ready = false;

  Link() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
    // mkdtemp() writes the final name over the X's in place, hence the mutable string. `dir` is
    // set only on success, so the destructor removes only a folder made here.
    if (!::mkdtemp(tmpl.data())) return;
    dir = tmpl;
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ::unsetenv("TALVO_FAKE_RECORDER_SCRIPT");
    auto exe = fake_path();
    if (!std::filesystem::exists(exe)) {
      std::fprintf(stderr, "recorder_bench: no fake recorder at %s\n", exe.c_str());
      return;
    }
    client = recorder::RecorderClient::start(rt.executor(), exe, std::make_shared<QuietHost>());
    // Polls once a millisecond, up to 5000 times, so a fake that never connects delays the run by
    // some five seconds instead of hanging it.
    for (int i = 0; i < 5000 && !client->status().connected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ready = client->status().connected;
  }
  ~Link() {
    if (client) {
      // The stop is awaited, within the same bound, before the folder is removed and the runtime
      // is destroyed.
      client->request_stop();
      for (int i = 0; i < 5000 && !client->is_stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

Link& link() {
  // Built at the first call and shared by both benchmarks, so the connection is set up once and
  // torn down at exit.
  static Link l;
  return l;
}

// The coroutine keeps references, so run() must wait for it before they go. Each caller has its
// own latency vector and needs no lock; the failure count is shared and therefore atomic.
asio::awaitable<void> caller(const recorder::RecorderClient& client, int count, std::vector<double>& latencies_us,
                             std::atomic<int>& failures) {
  for (int i = 0; i < count; ++i) {
    auto t0 = Clock::now();
    auto r = co_await client.request("saveClip", json::Value());
    auto t1 = Clock::now();
    if (!r) ++failures;
    latencies_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
}

void run(benchmark::State& state, int callers, int per_caller) {
  auto& l = link();
  // This check also guards the `*l.client` below, which is empty after an early return.
  if (!l.ready) {
    state.SkipWithError("fake recorder not connected");
    return;
  }
  std::vector<double> all;
  std::atomic<int> failures{0};
  for (auto _ : state) {
    // Sized before the first spawn and never resized, because each coroutine holds a reference to
    // its element.
    std::vector<std::vector<double>> lat(static_cast<std::size_t>(callers));
    std::vector<std::future<void>> done;
    for (int c = 0; c < callers; ++c)
      done.push_back(asio::co_spawn(l.rt.make_strand(), caller(*l.client, per_caller, lat[static_cast<std::size_t>(c)], failures),
                                    asio::use_future));
    for (auto& f : done) f.get();
    for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  }
  state.SetItemsProcessed(state.iterations() * callers * per_caller);
  std::sort(all.begin(), all.end());
  // Rounds the rank down: with 2000 samples p99 reads index 1979 (0.99 * 1999 = 1979.01).
  auto pct = [&](double p) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * static_cast<double>(all.size() - 1))]; };
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  state.counters["failures"] = failures.load();
}

void BM_RoundTrip_OneCaller(benchmark::State& state) { run(state, 1, 2000); }
void BM_RoundTrip_16Callers(benchmark::State& state) { run(state, 16, 500); }

// Wall time is needed because the work runs on the runtime's threads while this one sleeps in
// get(); its own CPU time would give inflated rates.
BENCHMARK(BM_RoundTrip_OneCaller)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundTrip_16Callers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
