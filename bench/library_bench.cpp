// The clip list, the counts and the game summaries on generated libraries of
// 10,000 and 100,000 realistic clips (bench/realistic_library.sql: added in
// date order, named and marked as the recorder does). Prints milliseconds per
// call for every view and sort three ways (the statement stepped alone, the
// clips read, the list_clips answer text), a game's views and a search, each
// with the program's indexes and again with the indexes it had before
// ("previous"), in the same run so both meet the same load. Then SQLite's plan
// for every query shape, the size of each table and index with the database's
// ratio to its clips table, what each index earns (its size, and the lists
// that read through it with it and without it; the lists by date through the
// covering date index against a keys-only one read in two passes, alternated),
// the time to add rows in bulk (an import, the first open of an older library)
// with each set of indexes, and the time to bring a library of the previous
// schema up to date.
//
//   build/bench/library_bench                        everything (some minutes)
//   build/bench/library_bench --indexes              what each index earns alone
//   build/bench/library_bench --benchmark_filter=RE  the chosen figures only

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/library_commands.hpp"
#include "db/database.hpp"
#include "generated_library.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"
#include "library/library_counts.hpp"
#include "library/sql.hpp"
#include "shell/answer_room.hpp"

using namespace talvo;

namespace {

constexpr const char* kViews[] = {"all", "clips", "auto", "sessions", "screenshots", "favorites", "trash"};
constexpr const char* kSorts[] = {"newest", "oldest", "longest", "largest"};
constexpr int kSizes[] = {10000, 100000};

enum class Indexes { Current, Previous };
const char* name_of(Indexes i) { return i == Indexes::Current ? "current" : "previous"; }

void exec_or_die(db::Database& db, const std::string& sql) {
  auto lock = db.lock();
  if (auto r = lock.exec(sql); !r) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), r.error().to_string().c_str());
    std::abort();
  }
}

// Every index of the list (not the schema's own three): dropped by name.
void drop_list_indexes(db::Database& db) {
  std::vector<std::string> names;
  {
    auto lock = db.lock();
    auto stmt = lock.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'clips' AND sql IS NOT NULL "
        "AND name NOT IN ('clips_created', 'clips_game', 'clips_deleted')");
    while (stmt && *stmt->step()) names.push_back(*stmt->row().text(0));
  }
  for (const auto& n : names) exec_or_die(db, "DROP INDEX " + n);
}

// The realistic library of that size with one set of indexes; made once.
struct Made {
  std::filesystem::path folder;
  std::shared_ptr<db::Database> db;
};
std::map<std::pair<int, Indexes>, Made>& made() {
  static std::map<std::pair<int, Indexes>, Made> all;
  return all;
}

std::filesystem::path fresh_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

std::shared_ptr<db::Database> open_or_die(const std::filesystem::path& file) {
  auto opened = db::open_database(file);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().to_string().c_str());
    std::abort();
  }
  return *opened;
}

db::Database& library_with(int size, Indexes indexes) {
  if (indexes == Indexes::Current) return bench::library_of(size);
  auto& all = made();
  if (auto it = all.find({size, indexes}); it != all.end()) return *it->second.db;
  Made m{fresh_folder(), nullptr};
  m.db = open_or_die(m.folder / "talvo.db");
  drop_list_indexes(*m.db);
  exec_or_die(*m.db, bench::kPreviousListIndexes);
  if (!bench::add_realistic_rows(*m.db, size)) std::abort();
  exec_or_die(*m.db, "PRAGMA wal_checkpoint(TRUNCATE)");
  auto& db = *m.db;
  all[{size, indexes}] = std::move(m);
  return db;
}

void run_query(benchmark::State& state, int size, Indexes indexes, library::ClipQuery query) {
  auto& db = library_with(size, indexes);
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

// The statements the list answer runs, stepped to the end without writing
// anything: the part of a list call that belongs to SQLite and the indexes
// (with the previous indexes, the list read plainly, as that program did).
int64_t step_all(db::Database::Lock& lock, const std::string& sql, const std::vector<std::string>& params) {
  auto stmt = lock.prepare(sql);
  if (!stmt) return -1;
  for (std::size_t i = 0; i < params.size(); ++i) (void)stmt->bind(static_cast<int>(i + 1), params[i]);
  int64_t rows = 0;
  while (*stmt->step()) ++rows;
  return rows;
}

void run_steps_only(benchmark::State& state, int size, Indexes indexes, library::ClipQuery query) {
  auto& db = library_with(size, indexes);
  auto reads = library::clip_list_reads(query);
  for (auto _ : state) {
    auto lock = db.lock();
    int64_t rows = 0;
    if (indexes == Indexes::Previous) {
      rows = step_all(lock, reads.plain.sql, reads.plain.params);
    } else if (reads.two_passes) {
      rows = step_all(lock, reads.order, {}) + step_all(lock, reads.rows.sql, reads.rows.params);
    } else {
      rows = step_all(lock, reads.by_game.empty() ? reads.plain.sql : reads.by_game, reads.plain.params);
    }
    benchmark::DoNotOptimize(rows);
  }
}

// The list read plainly, its rows in its order: as the program read every
// list with its previous indexes.
Result<std::string> plain_answer(db::Database& db, const library::ClipQuery& query) {
  auto built = library::build_clip_query(query);
  std::string text = shell::take_answer_text();
  auto lock = db.lock();
  auto stmt = lock.prepare(built.sql);
  if (!stmt) return std::move(stmt).error();
  for (std::size_t i = 0; i < built.params.size(); ++i) (void)stmt->bind(static_cast<int>(i + 1), built.params[i]);
  if (auto r = library::write_clip_rows_json(*stmt, text); !r) return std::move(r).error();
  return text;
}

void run_answer(benchmark::State& state, int size, Indexes indexes, library::ClipQuery query) {
  auto& db = library_with(size, indexes);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = indexes == Indexes::Current ? app::list_clips_text(db, query) : plain_answer(db, query);
    if (!text) {
      state.SkipWithError(text.error().to_string().c_str());
      return;
    }
    bytes = text->size();
    benchmark::DoNotOptimize(text);
    shell::give_back_answer_text(std::move(*text));
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<std::pair<std::string, library::ClipQuery>> shapes() {
  std::vector<std::pair<std::string, library::ClipQuery>> out;
  for (const char* view : kViews)
    for (const char* sort : kSorts) out.push_back({std::string(view) + "/" + sort, {view, std::nullopt, std::nullopt, sort}});
  for (const char* sort : kSorts) {
    out.push_back({std::string("game/") + sort, {"all", "cs2", std::nullopt, sort}});
    out.push_back({std::string("game-clips/") + sort, {"clips", "cs2", std::nullopt, sort}});
  }
  out.push_back({"search/newest", {"all", std::nullopt, "increíble 12", "newest"}});
  out.push_back({"search-desktop/newest", {"all", std::nullopt, "escritorio", "newest"}});
  return out;
}

void register_all() {
  using benchmark::RegisterBenchmark;
  for (int size : kSizes) {
    std::string n = std::to_string(size);
    for (const auto& [shape, q] : shapes())
      for (Indexes ix : {Indexes::Current, Indexes::Previous}) {
        std::string tail = n + "/" + shape + "/" + name_of(ix);
        // A warm-up run first: the first answer also maps its room.
        double min_time = size > 10000 ? 1.0 : 0.5;
        RegisterBenchmark(("steps_only/" + tail).c_str(), run_steps_only, size, ix, q)
            ->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2)->MinTime(min_time);
        if (ix == Indexes::Current)
          RegisterBenchmark(("query_clips/" + tail).c_str(), run_query, size, ix, q)
              ->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2)->MinTime(min_time);
        RegisterBenchmark(("list_answer/" + tail).c_str(), run_answer, size, ix, q)
            ->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2)->MinTime(min_time);
      }
    RegisterBenchmark(("query_library_counts/" + n).c_str(), [size](benchmark::State& state) {
      auto& db = library_with(size, Indexes::Current);
      for (auto _ : state) benchmark::DoNotOptimize(library::query_library_counts(db));
    })->Unit(benchmark::kMillisecond);
    RegisterBenchmark(("query_game_summaries/" + n).c_str(), [size](benchmark::State& state) {
      auto& db = library_with(size, Indexes::Current);
      for (auto _ : state) benchmark::DoNotOptimize(library::query_game_summaries(db));
    })->Unit(benchmark::kMillisecond);
  }
}

void print_plan(db::Database& db, const std::string& label, const std::string& sql,
                const std::vector<std::string>& params = {}) {
  auto lock = db.lock();
  auto stmt = lock.prepare("EXPLAIN QUERY PLAN " + sql);
  if (!stmt) return;
  for (std::size_t i = 0; i < params.size(); ++i) (void)stmt->bind(static_cast<int>(i + 1), params[i]);
  std::printf("%s\n", label.c_str());
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) break;
    auto detail = stmt->row().text(3);
    std::printf("  %s\n", detail ? detail->c_str() : "?");
  }
}

// The plans of what the list answer runs (with the previous indexes, the
// list read plainly, as that program did).
void print_plans() {
  for (Indexes ix : {Indexes::Current, Indexes::Previous}) {
    auto& db = library_with(100000, ix);
    std::printf("\nQuery plans, %s indexes\n", name_of(ix));
    for (const auto& [shape, q] : shapes()) {
      auto reads = library::clip_list_reads(q);
      if (ix == Indexes::Current && reads.two_passes) {
        print_plan(db, shape + ", the order", reads.order);
        print_plan(db, shape + ", the rows", reads.rows.sql, reads.rows.params);
      } else if (ix == Indexes::Current && !reads.by_game.empty()) {
        print_plan(db, shape, reads.by_game, reads.plain.params);
      } else {
        print_plan(db, shape, reads.plain.sql, reads.plain.params);
      }
    }
    if (ix == Indexes::Current) {
      print_plan(db, "counts", std::string(library::sql::kLibraryCounts));
      print_plan(db, "game summaries", std::string(library::sql::kGameSummaries));
    }
  }
}

// Bytes of each table and index (the dbstat table: pages in use times the
// page size), the whole file as its log is folded in.
void print_sizes(db::Database& db, const std::string& label, int size) {
  auto lock = db.lock();
  auto stmt = lock.prepare("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC");
  if (!stmt) {
    std::printf("  %s: %s\n", label.c_str(), stmt.error().to_string().c_str());
    return;
  }
  double table = 0, total = 0;
  std::string parts;
  while (*stmt->step()) {
    std::string name = *stmt->row().text(0);
    double bytes = static_cast<double>(*stmt->row().int64(1));
    total += bytes;
    if (name == "clips") table = bytes;
    if (bytes >= 100000) parts += "    " + name + " " + std::to_string(bytes / 1e6).substr(0, 5) + " MB\n";
  }
  std::printf("  %s, %d clips: %.1f MB, %.2fx its clips table (%.1f MB per 100,000 clips)\n%s", label.c_str(), size,
              total / 1e6, table > 0 ? total / table : 0.0, total / 1e6 * 100000 / size, parts.c_str());
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The rows added in bulk into an empty library: the table with the schema's
// own indexes alone, then with each set of the list's indexes.
void print_bulk_inserts(int size) {
  std::printf("\nAdding %d realistic clips at once (load %s)\n", size, bench::load_text().c_str());
  double alone = 0;
  for (int variant = 0; variant < 3; ++variant) {
    auto folder = fresh_folder();
    {
      auto db = open_or_die(folder / "talvo.db");
      drop_list_indexes(*db);
      if (variant == 1) exec_or_die(*db, bench::kPreviousListIndexes);
      if (variant == 2) {
        db.reset();
        db = open_or_die(folder / "talvo.db");  // the open puts back what the schema lacks
      }
      auto began = std::chrono::steady_clock::now();
      if (!bench::add_realistic_rows(*db, size)) std::abort();
      double s = seconds_since(began);
      if (variant == 0) alone = s;
      const char* label[] = {"the schema's own indexes alone", "previous list indexes", "current list indexes"};
      std::printf("  %-32s %.2f s (%.1fx)\n", label[variant], s, alone > 0 ? s / alone : 1.0);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}

// A library of the previous schema (version 2, the previous list indexes)
// opened by this program: the time its first open takes, the size before and
// after, and that every row is still there.
void print_migration(int size) {
  auto folder = fresh_folder();
  auto file = folder / "talvo.db";
  {
    auto db = open_or_die(file);
    drop_list_indexes(*db);
    exec_or_die(*db, bench::kPreviousListIndexes);
    if (!bench::add_realistic_rows(*db, size)) std::abort();
    exec_or_die(*db, "PRAGMA user_version = 2; PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::error_code ec;
  auto before = std::filesystem::file_size(file, ec);
  auto began = std::chrono::steady_clock::now();
  auto db = open_or_die(file);
  double s = seconds_since(began);
  int64_t rows = 0;
  {
    auto lock = db->lock();
    auto stmt = lock.prepare("SELECT COUNT(*) FROM clips");
    if (stmt && *stmt->step()) rows = *stmt->row().int64(0);
  }
  exec_or_die(*db, "PRAGMA wal_checkpoint(TRUNCATE)");
  auto after = std::filesystem::file_size(file, ec);
  std::printf("\nFirst open of a library of %d clips of the previous schema (load %s): %.2f s, file %.1f MB -> %.1f MB, "
              "%lld rows\n",
              size, bench::load_text().c_str(), s, static_cast<double>(before) / 1e6, static_cast<double>(after) / 1e6,
              static_cast<long long>(rows));
  print_sizes(*db, "after the first open", size);
  db.reset();
  std::filesystem::remove_all(folder, ec);
}

// --- what each index earns ---------------------------------------------------

// Median milliseconds of `runs` calls after one to warm up.
template <class F>
double median_ms(F&& call, int runs = 7) {
  call();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto began = std::chrono::steady_clock::now();
    call();
    ms.push_back(seconds_since(began) * 1000);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Bytes of one table or index, and of the whole file, from the dbstat table.
double bytes_of(db::Database& db, const std::string& name) {
  auto lock = db.lock();
  auto stmt = lock.prepare(name.empty() ? "SELECT SUM(pgsize) FROM dbstat" : "SELECT SUM(pgsize) FROM dbstat WHERE name = ?1");
  if (!stmt) return 0;
  if (!name.empty()) (void)stmt->bind(1, std::string_view(name));
  if (!*stmt->step()) return 0;
  auto v = stmt->row().int64(0);
  return v ? static_cast<double>(*v) : 0;
}

std::string index_sql(db::Database& db, const std::string& name) {
  auto lock = db.lock();
  auto stmt = lock.prepare("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1");
  if (!stmt || !stmt->bind(1, std::string_view(name)) || !*stmt->step()) return {};
  auto text = stmt->row().text(0);
  return text ? *text : std::string();
}

// The list as the program reads it, or, with by_date_in_two_passes, a list
// by date read as those by length and size are: its order from a keys-only
// date index, its rows from one walk of the table.
double list_ms(db::Database& db, const library::ClipQuery& q, bool by_date_in_two_passes = false) {
  auto reads = library::clip_list_reads(q);
  if (by_date_in_two_passes && !reads.plain.in_trash && !q.game_id) {
    reads.two_passes = true;
    reads.order = std::string(library::sql::kListOrderStart) + reads.plain.order;
    reads.rows.sql = std::string(library::sql::kListRowsStart) + reads.plain.condition +
                     std::string(library::sql::kListRowsForwards);
    reads.rows.params = reads.plain.params;
    reads.rows_backwards.sql = std::string(library::sql::kListRowsStart) + reads.plain.condition +
                               std::string(library::sql::kListRowsBackwards);
    reads.rows_backwards.params = reads.plain.params;
  }
  return median_ms([&] {
    std::string text = shell::take_answer_text();
    if (auto r = library::write_clip_list(db, reads, text); !r) {
      std::fprintf(stderr, "%s\n", r.error().to_string().c_str());
      std::abort();
    }
    shell::give_back_answer_text(std::move(text));
  });
}

double statement_ms(db::Database& db, std::string_view sql, int64_t param = 0) {
  return median_ms([&] {
    auto lock = db.lock();
    auto stmt = lock.prepare(sql);
    if (!stmt) std::abort();
    if (stmt->parameter_count() > 0) (void)stmt->bind(1, param);
    while (*stmt->step()) {
    }
  });
}

// For each index of the clips table, on a library of realistic rows: its
// size, and the time of each list (or statement) that reads through it with
// it and without it: dropped, or in its place a keys-only form read in two
// passes where one is named. The index is put back before the next.
void print_index_earnings(int size) {
  auto folder = fresh_folder();
  auto db = open_or_die(folder / "talvo.db");
  if (!bench::add_realistic_rows(*db, size)) std::abort();
  exec_or_die(*db, "PRAGMA wal_checkpoint(TRUNCATE)");
  double table = bytes_of(*db, "clips"), total = bytes_of(*db, "");
  std::printf("\nWhat each index earns, %d realistic clips (load %s): file %.1f MB, %.2fx its clips table (%.1f MB)\n",
              size, bench::load_text().c_str(), total / 1e6, total / table, table / 1e6);

  using Q = library::ClipQuery;
  struct Use {
    const char* label;
    std::function<double(db::Database&, bool without)> time;
  };
  auto list = [](const char* label, Q q, bool keys_only_date = false) {
    return Use{label, [q, keys_only_date](db::Database& d, bool without) {
                 return list_ms(d, q, without && keys_only_date);
               }};
  };
  auto statement = [](const char* label, std::string_view sql, int64_t param = 0) {
    return Use{label, [sql, param](db::Database& d, bool) { return statement_ms(d, sql, param); }};
  };
  const int64_t later = bench::kRealisticStart + int64_t{size} * 420000;
  struct Index {
    const char* name;
    const char* in_its_place;  // created while it is gone; nullptr: nothing
    std::vector<Use> uses;
    const char* former = nullptr;  // an index the program no longer makes, made for the figure
  };
  const Index indexes[] = {
      {"clips_list_by_date",
       "CREATE INDEX bench_order_date ON clips(deleted_at, created_at, id DESC)",
       {list("all/newest", {"all", {}, {}, "newest"}, true), list("all/oldest", {"all", {}, {}, "oldest"}, true),
        list("clips/newest", {"clips", {}, {}, "newest"}, true),
        list("favorites/newest", {"favorites", {}, {}, "newest"}, true),
        list("search/newest", {"all", {}, "increíble 12", "newest"}, true)}},
      {"clips_order_length", nullptr,
       {list("all/longest", {"all", {}, {}, "longest"}), list("clips/longest", {"clips", {}, {}, "longest"})}},
      {"clips_order_size", nullptr,
       {list("all/largest", {"all", {}, {}, "largest"}), list("sessions/largest", {"sessions", {}, {}, "largest"})}},
      {"clips_trash_newest", nullptr, {list("trash/newest", {"trash", {}, {}, "newest"})}},
      {"clips_trash_longest", nullptr, {list("trash/longest", {"trash", {}, {}, "longest"})}},
      {"clips_trash_largest", nullptr, {list("trash/largest", {"trash", {}, {}, "largest"})}},
      {"clips_game", nullptr,
       {list("game/newest", {"all", "cs2", {}, "newest"}), list("game/longest", {"all", "cs2", {}, "longest"}),
        statement("game summaries", library::sql::kGameSummaries)}},
      {"clips_created", nullptr,
       {statement("counts", library::sql::kLibraryCounts), list("all/newest", {"all", {}, {}, "newest"})},
       "CREATE INDEX clips_created ON clips(created_at)"},
      {"clips_deleted", nullptr,
       {statement("trashed ids", library::sql::kTrashedIds),
        statement("trash past its days", library::sql::kExpiredTrashIds, later),
        list("trash/newest", {"trash", {}, {}, "newest"})},
       "CREATE INDEX clips_deleted ON clips(deleted_at)"},
  };
  for (const Index& ix : indexes) {
    if (ix.former) exec_or_die(*db, ix.former);
    std::string create = index_sql(*db, ix.name);
    if (create.empty()) {
      std::printf("  %s: not in the file\n", ix.name);
      continue;
    }
    double bytes = bytes_of(*db, ix.name);
    std::vector<double> with;
    for (const Use& u : ix.uses) with.push_back(u.time(*db, false));
    exec_or_die(*db, std::string("DROP INDEX ") + ix.name);
    double alternative = 0;
    if (ix.in_its_place) {
      exec_or_die(*db, ix.in_its_place);
      alternative = bytes_of(*db, "bench_order_date");
    }
    std::vector<double> without;
    for (const Use& u : ix.uses) without.push_back(u.time(*db, true));
    if (ix.in_its_place) exec_or_die(*db, "DROP INDEX bench_order_date");
    if (!ix.former) exec_or_die(*db, create);
    std::printf("  %-20s %6.2f MB (%4.1f%% of the table)%s", ix.name, bytes / 1e6, 100 * bytes / table,
                ix.former ? ", no longer made" : "");
    if (ix.in_its_place)
      std::printf("; without it, a keys-only date index of %.2f MB read in two passes (file %.2fx the table)",
                  alternative / 1e6, (total - bytes + alternative) / table);
    else if (ix.former)
      std::printf("; with it the file would be %.2fx the table", (total + bytes) / table);
    else
      std::printf("; without it the file is %.2fx the table", (total - bytes) / table);
    std::printf("\n");
    for (std::size_t i = 0; i < ix.uses.size(); ++i)
      std::printf("      %-22s with %8.2f ms   without %8.2f ms\n", ix.uses[i].label, with[i], without[i]);
  }
  std::printf("  (load %s)\n", bench::load_text().c_str());
  db.reset();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// The lists by date through the covering date index against a keys-only
// date index read in two passes: two files of the same rows, the calls
// alternated round by round so both meet the same load; medians of rounds.
void print_date_index_rounds(int size, int rounds) {
  auto make = [size](bool covering) {
    auto folder = fresh_folder();
    auto db = open_or_die(folder / "talvo.db");
    if (!covering) {
      exec_or_die(*db, "DROP INDEX clips_list_by_date");
      exec_or_die(*db, "CREATE INDEX bench_order_date ON clips(deleted_at, created_at, id DESC)");
    }
    if (!bench::add_realistic_rows(*db, size)) std::abort();
    exec_or_die(*db, "PRAGMA wal_checkpoint(TRUNCATE)");
    return std::make_pair(folder, db);
  };
  auto [covering_folder, covering] = make(true);
  auto [keys_folder, keys] = make(false);
  using Q = library::ClipQuery;
  const std::pair<const char*, Q> lists[] = {
      {"all/newest", {"all", {}, {}, "newest"}},       {"all/oldest", {"all", {}, {}, "oldest"}},
      {"clips/newest", {"clips", {}, {}, "newest"}},   {"auto/newest", {"auto", {}, {}, "newest"}},
      {"favorites/newest", {"favorites", {}, {}, "newest"}}, {"search/newest", {"all", {}, "increíble 12", "newest"}},
  };
  std::vector<std::vector<double>> a(std::size(lists)), b(std::size(lists));
  std::string loads;
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < std::size(lists); ++i) {
      if (r % 2 == 0) {
        a[i].push_back(list_ms(*covering, lists[i].second));
        b[i].push_back(list_ms(*keys, lists[i].second, true));
      } else {
        b[i].push_back(list_ms(*keys, lists[i].second, true));
        a[i].push_back(list_ms(*covering, lists[i].second));
      }
    }
    loads += (r ? "; " : "") + bench::load_text();
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  double table = bytes_of(*covering, "clips");
  std::printf("\nLists by date, %d realistic clips, %d alternated rounds (load %s)\n", size, rounds, loads.c_str());
  std::printf("  covering date index %.2f MB, file %.2fx the table; keys-only date index %.2f MB, file %.2fx the table\n",
              bytes_of(*covering, "clips_list_by_date") / 1e6, bytes_of(*covering, "") / table,
              bytes_of(*keys, "bench_order_date") / 1e6, bytes_of(*keys, "") / table);
  for (std::size_t i = 0; i < std::size(lists); ++i)
    std::printf("  %-18s covering %8.2f ms   keys only, two passes %8.2f ms\n", lists[i].first, median(a[i]),
                median(b[i]));
  covering.reset();
  keys.reset();
  std::error_code ec;
  std::filesystem::remove_all(covering_folder, ec);
  std::filesystem::remove_all(keys_folder, ec);
}

}  // namespace

int main(int argc, char** argv) {
  // With a filter only the chosen figures: the rest takes minutes.
  bool everything = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--indexes") {
      // What each index earns alone, at both sizes.
      for (int size : kSizes) print_index_earnings(size);
      for (int size : kSizes) print_date_index_rounds(size, 5);
      return 0;
    }
    if (std::string_view(argv[i]).starts_with("--benchmark_filter")) everything = false;
  }
  register_all();
  benchmark::Initialize(&argc, argv);
  std::printf("load %s\n", bench::load_text().c_str());
  benchmark::RunSpecifiedBenchmarks();
  std::printf("load %s\n", bench::load_text().c_str());
  if (!everything) {
    bench::remove_libraries();
    for (auto& [key, m] : made()) {
      m.db.reset();
      std::error_code ec;
      std::filesystem::remove_all(m.folder, ec);
    }
    return 0;
  }
  print_plans();
  std::printf("\nDatabase size by table and index\n");
  for (int size : kSizes)
    for (Indexes ix : {Indexes::Current, Indexes::Previous})
      print_sizes(library_with(size, ix), std::string(name_of(ix)) + " indexes", size);
  for (int size : kSizes) print_index_earnings(size);
  for (int size : kSizes) print_date_index_rounds(size, 5);
  print_bulk_inserts(100000);
  print_migration(100000);
  benchmark::Shutdown();
  for (auto& [key, m] : made()) {
    m.db.reset();
    std::error_code ec;
    if (!m.folder.empty()) std::filesystem::remove_all(m.folder, ec);
  }
  bench::remove_libraries();
  return 0;
}
