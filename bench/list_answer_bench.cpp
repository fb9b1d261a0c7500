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
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "protocol/json/writer.hpp"

using namespace talvo;

namespace {

// One generated item per row of a recursive counter; every figure derives from
// the row number so the library is the same on every run.
constexpr const char* kGenerate = R"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)
INSERT INTO clips (id, kind, path, thumbnail_path, created_at, duration_ms, width, height, fps, size_bytes,
                   audio_tracks, game_id, game_name, trigger, markers, title, favorite, deleted_at)
SELECT printf('%013d%08x', i, i * 2654435761 % 4294967296),
       CASE WHEN i % 10 = 3 THEN 'screenshot' ELSE 'clip' END,
       printf('/home/u/Videos/TALVO Clips/game-%02d/clip-%06d.mp4', i % 50, i),
       printf('/home/u/.local/share/talvo/thumbnails/%06d.jpg', i),
       1700000000000 + (i * 7919 % ?1) * 60000,
       CASE WHEN i % 10 = 3 THEN 0 ELSE 5000 + (i * 104729 % 600000) END,
       1920, 1080, 60.0,
       1000000 + (i * 15485863 % 900000000),
       2,
       printf('game-%02d', i % 50),
       printf('Game %02d', i % 50),
       CASE WHEN i % 10 = 3 THEN 'hotkey'
            WHEN i % 10 IN (1, 5, 8) THEN 'auto'
            WHEN i % 10 = 7 THEN 'session'
            WHEN i % 20 = 9 THEN 'import'
            WHEN i % 20 = 19 THEN 'manual'
            ELSE 'hotkey' END,
       CASE WHEN i % 4 = 0 THEN '[{"kind":"kill","label":"Kill","offsetMs":1200}]' ELSE '[]' END,
       CASE WHEN i % 5 = 0 THEN printf('Jugada %d', i) ELSE NULL END,
       CASE WHEN i % 20 = 4 THEN 1 ELSE 0 END,
       CASE WHEN i % 20 = 11 THEN 1700000000000 + i ELSE NULL END
FROM n)";

struct Generated {
  std::filesystem::path folder;
  std::shared_ptr<db::Database> db;
};

std::map<int, Generated>& libraries() {
  static std::map<int, Generated> all;
  return all;
}

db::Database& library_of(int size) {
  auto& all = libraries();
  auto it = all.find(size);
  if (it != all.end()) return *it->second.db;
  std::string pattern = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  auto opened = db::open_database(std::filesystem::path(pattern) / "talvo.db");
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().to_string().c_str());
    std::abort();
  }
  {
    auto lock = (*opened)->lock();
    auto stmt = lock.prepare(kGenerate);
    if (!stmt || !stmt->bind(1, int64_t{size}) || !stmt->run()) {
      std::fprintf(stderr, "could not generate the library\n");
      std::abort();
    }
  }
  auto& g = all[size];
  g.folder = pattern;
  g.db = std::move(*opened);
  return *g.db;
}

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
  for (auto& [size, g] : libraries()) {
    g.db.reset();
    std::filesystem::remove_all(g.folder);
  }
  return 0;
}
