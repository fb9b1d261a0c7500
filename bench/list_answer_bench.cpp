// list_clips on a generated library of 10,000 items, from the query to the
// answer bytes the page receives: the query alone, then the query and the
// answer text the way the command writes it. Prints milliseconds per call.
//
//   build/bench/list_answer_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

}  // namespace

BENCHMARK(query_only)->Unit(benchmark::kMillisecond);
BENCHMARK(answer_through_value)->Unit(benchmark::kMillisecond);
BENCHMARK(answer_text)->Unit(benchmark::kMillisecond);
BENCHMARK(text_only)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::remove_libraries();
  return 0;
}
