// The clip list, the counts and the game summaries on generated libraries of
// 10,000 and 100,000 items (5% trashed, 50 games). Prints milliseconds per
// call for every view and sort three ways (the statement stepped alone, the
// clips read, the list_clips answer text), then SQLite's plan for each query
// shape and the size of each database.
//
//   build/bench/library_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/library_commands.hpp"
#include "db/database.hpp"
#include "generated_library.hpp"
#include "library/clip_query.hpp"
#include "library/library_counts.hpp"
#include "library/sql.hpp"
#include "shell/answer_room.hpp"

using namespace talvo;

namespace {

constexpr const char* kViews[] = {"all", "clips", "auto", "sessions", "screenshots", "favorites", "trash"};
constexpr const char* kSorts[] = {"newest", "oldest", "longest", "largest"};

using bench::libraries;
using bench::library_of;

void run_query(benchmark::State& state, int size, library::ClipQuery query) {
  auto& db = library_of(size);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto clips = library::query_clips(db, query);
    if (!clips) {
      state.SkipWithError(clips.error().to_string().c_str());
      return;
    }
    rows = clips->size();
    benchmark::DoNotOptimize(clips);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The same statement stepped to the end without building any Clip: the part
// of a list call that belongs to SQLite and the fixed indexes.
void run_steps_only(benchmark::State& state, int size, library::ClipQuery query) {
  auto& db = library_of(size);
  auto built = library::build_clip_query(query);
  for (auto _ : state) {
    auto lock = db.lock();
    auto stmt = lock.prepare(built.sql);
    for (std::size_t i = 0; i < built.params.size(); ++i) (void)stmt->bind(static_cast<int>(i + 1), built.params[i]);
    int64_t rows = 0;
    while (*stmt->step()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
}

// The list_clips answer: the clips' JSON text as the page receives it. The
// text is then given back, as the shell does once the page has read it.
void run_answer(benchmark::State& state, int size, library::ClipQuery query) {
  auto& db = library_of(size);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = app::list_clips_text(db, query);
    if (!text) {
      state.SkipWithError(text.error().to_string().c_str());
      return;
    }
    bytes = text->size();
    benchmark::DoNotOptimize(text);
    shell::give_back_answer_text(std::move(*text));
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void register_all() {
  for (int size : {10000, 100000}) {
    std::string n = std::to_string(size);
    for (const char* view : kViews)
      for (const char* sort : kSorts) {
        library::ClipQuery q{view, std::nullopt, std::nullopt, sort};
        std::string shape = n + "/" + view + "/" + sort;
        benchmark::RegisterBenchmark(("steps_only/" + shape).c_str(), run_steps_only, size, q)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("query_clips/" + shape).c_str(), run_query, size, q)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("list_answer/" + shape).c_str(), run_answer, size, q)
            ->Unit(benchmark::kMillisecond);
      }
    benchmark::RegisterBenchmark(("steps_only/" + n + "/search/newest").c_str(), run_steps_only, size,
                                 library::ClipQuery{"all", std::nullopt, "jugada 12", "newest"})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("query_clips/" + n + "/game/newest").c_str(), run_query, size,
                                 library::ClipQuery{"all", "game-07", std::nullopt, "newest"})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("query_clips/" + n + "/search/newest").c_str(), run_query, size,
                                 library::ClipQuery{"all", std::nullopt, "jugada 12", "newest"})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("list_answer/" + n + "/search/newest").c_str(), run_answer, size,
                                 library::ClipQuery{"all", std::nullopt, "jugada 12", "newest"})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("query_clips/" + n + "/search-desktop/newest").c_str(), run_query, size,
                                 library::ClipQuery{"all", std::nullopt, "escritorio", "newest"})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("query_library_counts/" + n).c_str(), [size](benchmark::State& state) {
      auto& db = library_of(size);
      for (auto _ : state) benchmark::DoNotOptimize(library::query_library_counts(db));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("query_game_summaries/" + n).c_str(), [size](benchmark::State& state) {
      auto& db = library_of(size);
      for (auto _ : state) benchmark::DoNotOptimize(library::query_game_summaries(db));
    })->Unit(benchmark::kMillisecond);
  }
}

void print_plan(db::Database& db, const std::string& label, const library::BuiltClipQuery& q) {
  auto lock = db.lock();
  auto stmt = lock.prepare("EXPLAIN QUERY PLAN " + q.sql);
  if (!stmt) return;
  for (std::size_t i = 0; i < q.params.size(); ++i) (void)stmt->bind(static_cast<int>(i + 1), q.params[i]);
  std::printf("%s\n", label.c_str());
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) break;
    auto detail = stmt->row().text(3);
    std::printf("  %s\n", detail ? detail->c_str() : "?");
  }
}

void print_plans() {
  if (libraries().empty()) return;
  auto& db = *libraries().rbegin()->second.db;
  std::printf("\nQuery plans\n");
  for (const char* view : kViews)
    for (const char* sort : kSorts)
      print_plan(db, std::string(view) + "/" + sort,
                 library::build_clip_query({view, std::nullopt, std::nullopt, sort}));
  for (const char* sort : kSorts) {
    print_plan(db, std::string("game/") + sort, library::build_clip_query({"all", "game-07", std::nullopt, sort}));
    print_plan(db, std::string("search/") + sort, library::build_clip_query({"all", std::nullopt, "jugada 12", sort}));
  }
  print_plan(db, "counts", {std::string(library::sql::kLibraryCounts), {}});
  print_plan(db, "game summaries", {std::string(library::sql::kGameSummaries), {}});
}

// Pages in use times the page size: the file's size once its log is folded in.
void print_sizes() {
  if (libraries().empty()) return;
  std::printf("\nDatabase size\n");
  for (auto& [size, g] : libraries()) {
    auto lock = g.db->lock();
    auto count = lock.prepare("PRAGMA page_count");
    auto page = lock.prepare("PRAGMA page_size");
    if (!count || !page || !*count->step() || !*page->step()) continue;
    double bytes = static_cast<double>(*count->row().int64(0)) * static_cast<double>(*page->row().int64(0));
    std::printf("  %d clips: %.1f MB (%.1f MB per 100,000 clips)\n", size, bytes / 1e6, bytes / 1e6 * 100000 / size);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  print_plans();
  print_sizes();
  benchmark::Shutdown();
  for (auto& [size, g] : libraries()) {
    g.db.reset();
    std::error_code ec;
    std::filesystem::remove_all(g.folder, ec);
  }
  return 0;
}
