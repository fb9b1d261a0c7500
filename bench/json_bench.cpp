// Parse and write throughput of the JSON core on a 1 MiB document shaped like
// the library lists the page receives, side by side with nlohmann-json on the
// same bytes. Run: build/bench/json_bench
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "protocol/json/reader.hpp"
#include "protocol/json/writer.hpp"

namespace {

// Built once, on the first call, and kept for the rest of the run, so all four benchmarks work
// from identical bytes. They call it before their timed loops, which keeps the building out of the
// figures.
const std::string& document() {
  static const std::string doc = [] {
    std::string s = "[";
    // An item takes roughly 300 bytes, so stopping 400 short of 1 MiB keeps the finished array
    // just under that size.
    for (int i = 0; s.size() < (1u << 20) - 400; ++i) {
      if (i) s += ',';
      // In these raw literals \" and \t stay as two characters, so they are JSON escapes the
      // parser must decode. Item 1 gets fps 59.94, offset -1 and favorite false.
      s += R"({"id":"c)" + std::to_string(1000000 + i) + R"(","path":"/home/ana/Vídeos/TALVO Clips/Game \"Quoted\"/clip_)" +
           std::to_string(i) + R"(.mp4","title":"Ronda\tfinal – )" + std::to_string(i) +
           R"(","durationMs":)" + std::to_string(30000 + i * 7) + R"(,"sizeBytes":)" +
           std::to_string(52428800LL + i * 1031LL) + R"(,"fps":)" + (i % 2 ? "59.94" : "60.0") +
           R"(,"offset":-)" + std::to_string(i % 97) + R"(,"favorite":)" + (i % 3 ? "false" : "true") +
           R"(,"deletedAt":null,"markers":[{"atMs":1200,"kind":"kill"},{"atMs":)" + std::to_string(i * 13) +
           R"(,"kind":"death"}],"ratio":1.5e-7})";
    }
    s += "]";
    return s;
  }();
  return doc;
}

void BM_TalvoParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // The parsed tree is destroyed at the end of each pass, so its teardown is timed too.
    auto v = talvo::json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_TalvoWrite(benchmark::State& state) {
  // Parsed once outside the loop, so only writing is timed.
  auto v = talvo::json::parse(document()).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = talvo::json::to_string(v);
    // Throughput counts the bytes written, which can differ from the source's size when a writer
    // spells numbers differently.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_NlohmannWrite(benchmark::State& state) {
  auto v = nlohmann::json::parse(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = v.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_TalvoParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TalvoWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannWrite)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
