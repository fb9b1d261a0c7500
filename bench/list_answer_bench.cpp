// list_clips on a generated library of 10,000 items, from the query to the
// answer bytes the page receives: the query alone, then the query and the
// answer text the way the command writes it. Prints milliseconds per call.
// With --first: the first lists after the file is opened, as at start-up.
// With --memory: the process's memory (PSS, private dirty) after the answer
// of all, newest first, at 10,000 and 100,000 realistic clips, while the
// rooms the answer left are kept and once they are given back.
//
//   build/bench/list_answer_bench [--benchmark_filter=...]
//   build/bench/list_answer_bench --first
//   build/bench/list_answer_bench --memory

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/library_commands.hpp"
#include "app/ordered_json.hpp"
#include "db/database.hpp"
#include "generated_library.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "protocol/json/writer.hpp"
#include "shell/answer_room.hpp"
#include "util/kept_room.hpp"

using namespace talvo;

namespace {

using bench::libraries;
using bench::library_of;

const library::ClipQuery kAll{"all", std::nullopt, std::nullopt, "newest"};

void query_only(benchmark::State& state) {
  auto& db = library_of(10000);
  for (auto _ : state) {
    auto clips = library::query_clips(db, kAll);
    benchmark::DoNotOptimize(clips);
  }
}

// The answer as first written: the record text, read back into a value tree
// that keeps member order, then written again for the page.
void answer_through_value(benchmark::State& state) {
  auto& db = library_of(10000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto clips = library::query_clips(db, kAll);
    auto value = app::ordered_value(*clips);
    auto text = json::to_string(*value);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The answer as the command writes it now.
void answer_text(benchmark::State& state) {
  auto& db = library_of(10000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = app::list_clips_text(db, kAll);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The clips' text alone, from clips already read.
void text_only(benchmark::State& state) {
  auto clips = library::query_clips(library_of(10000), kAll);
  for (auto _ : state) {
    auto text = json::to_text(*clips);
    benchmark::DoNotOptimize(text);
  }
}

// Kilobytes of a field of /proc/self/smaps_rollup.
long rollup_kib(const std::string& field) {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string key;
  long value = 0;
  std::string unit;
  while (in >> key) {
    if (key == field + ":") {
      in >> value;
      return value;
    }
    std::getline(in, unit);
  }
  return -1;
}

void print_memory() {
  for (int size : {10000, 100000}) {
    auto& db = library_of(size);
    auto before = rollup_kib("Pss");
    for (int i = 0; i < 3; ++i) {
      auto text = app::list_clips_text(db, kAll);
      if (!text) std::abort();
      shell::give_back_answer_text(std::move(*text));
    }
    auto after = rollup_kib("Pss"), dirty = rollup_kib("Private_Dirty");
    util::release_idle_rooms(std::chrono::seconds(0));
    auto released = rollup_kib("Pss");
    std::printf("%d clips: PSS %ld MiB before the answers, %ld MiB after (private dirty %ld MiB), "
                "%ld MiB once the kept rooms go   load %s\n",
                size, before / 1024, after / 1024, dirty / 1024, released / 1024, bench::load_text().c_str());
  }
}

// The first lists after the library file is opened afresh, as at start-up,
// each call timed on its own: as opened, and once the rooms the first list
// writes into were made ready (as the program does while its page loads;
// the time that takes is printed too).
void print_first_calls() {
  for (int size : {10000, 100000}) {
    library_of(size);
    auto& g = libraries()[{size, bench::Rows::Realistic}];
    const std::filesystem::path file = g.folder / "talvo.db";
    for (bool readied : {false, true, false, true}) {
      g.db.reset();
      util::release_idle_rooms(std::chrono::seconds(0));
      auto opened = db::open_database(file);
      if (!opened) std::abort();
      std::printf("%6d clips, all newest first, the first calls after the file is opened", size);
      if (readied) {
        auto began = std::chrono::steady_clock::now();
        app::ready_first_list(**opened);
        std::printf(" and its rooms made ready (%.1f ms)",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
      }
      std::printf(":");
      for (int i = 0; i < 3; ++i) {
        auto began = std::chrono::steady_clock::now();
        auto text = app::list_clips_text(**opened, kAll);
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        if (!text) std::abort();
        std::printf(" %.1f", ms);
        shell::give_back_answer_text(std::move(*text));
      }
      std::printf(" ms   load %s\n", bench::load_text().c_str());
      g.db = std::move(*opened);
    }
  }
}

}  // namespace

BENCHMARK(query_only)->Unit(benchmark::kMillisecond);
BENCHMARK(answer_through_value)->Unit(benchmark::kMillisecond);
BENCHMARK(answer_text)->Unit(benchmark::kMillisecond);
BENCHMARK(text_only)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--first") {
    print_first_calls();
    bench::remove_libraries();
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--memory") {
    print_memory();
    bench::remove_libraries();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::remove_libraries();
  return 0;
}
