#pragma once
// Generated libraries shared by the benchmarks and the tests: one database
// per size, made once per run in a temporary folder. Two kinds of rows: the
// plain generated ones (5% trashed, 50 games, dates in no order), and the
// realistic ones of bench/realistic_library.sql (paths, thumbnails and markers
// as the recorder writes them, added in date order).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "db/database.hpp"

namespace talvo::bench {

// One generated item per row of a recursive counter; every figure derives from
// the row number so the library is the same on every run.
inline constexpr const char* kGenerate = R"(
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

// The clip list's indexes as the program made them before the schema's
// version 3: one covering index per sort (every column), the newest one
// declared descending; the trash's as now; and the first schema's indexes by
// date alone and by trash date alone (gone since version 4).
#define TALVO_PREVIOUS_LIST_COLUMNS \
  "kind, path, thumbnail_path, width, height, fps, audio_tracks, game_id, game_name, trigger, markers, title, favorite"
inline constexpr const char* kPreviousListIndexes =
    "CREATE INDEX clips_list_newest ON clips(deleted_at, created_at DESC, id, duration_ms, size_bytes, "
    TALVO_PREVIOUS_LIST_COLUMNS ");"
    "CREATE INDEX clips_list_longest ON clips(deleted_at, duration_ms DESC, created_at DESC, id, size_bytes, "
    TALVO_PREVIOUS_LIST_COLUMNS ");"
    "CREATE INDEX clips_list_largest ON clips(deleted_at, size_bytes DESC, created_at DESC, id, duration_ms, "
    TALVO_PREVIOUS_LIST_COLUMNS ");"
    "CREATE INDEX IF NOT EXISTS clips_trash_newest ON clips(created_at) WHERE deleted_at IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS clips_trash_longest ON clips(duration_ms DESC, created_at DESC) "
    "WHERE deleted_at IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS clips_trash_largest ON clips(size_bytes DESC, created_at DESC) "
    "WHERE deleted_at IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS clips_created ON clips(created_at);"
    "CREATE INDEX IF NOT EXISTS clips_deleted ON clips(deleted_at);";
#undef TALVO_PREVIOUS_LIST_COLUMNS

// Where the realistic rows' files are said to be.
inline constexpr const char* kRealisticClipFolder = "/home/u/Videos/TALVO Clips";
inline constexpr const char* kRealisticDataFolder = "/home/u/.local/share/com.talvo.dedor";
inline constexpr const char* kRealisticImportFolder = "/home/u/Videos/Medal";
inline constexpr int64_t kRealisticStart = 1700000000000;

// The statement of bench/realistic_library.sql; empty when it cannot be read.
inline std::string realistic_library_sql() {
  std::ifstream in(std::filesystem::path(TALVO_SOURCE_DIR) / "bench" / "realistic_library.sql");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Adds `size` realistic rows; false when that fails.
inline bool add_realistic_rows(db::Database& db, int64_t size, const std::string& clip_folder = kRealisticClipFolder,
                               const std::string& data_folder = kRealisticDataFolder,
                               const std::string& import_folder = kRealisticImportFolder) {
  std::string sql = realistic_library_sql();
  if (sql.empty()) return false;
  auto lock = db.lock();
  auto stmt = lock.prepare(sql);
  return stmt && stmt->bind(1, size) && stmt->bind(2, std::string_view(clip_folder)) &&
         stmt->bind(3, kRealisticStart) && stmt->bind(4, std::string_view(data_folder)) &&
         stmt->bind(5, std::string_view(import_folder)) && stmt->run();
}

// The machine's load average and its processors, to print beside figures.
inline std::string load_text() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c + ", " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs";
}

enum class Rows { Generated, Realistic };

struct Generated {
  std::filesystem::path folder;
  std::shared_ptr<db::Database> db;
};

inline std::map<std::pair<int, Rows>, Generated>& libraries() {
  static std::map<std::pair<int, Rows>, Generated> all;
  return all;
}

inline db::Database& library_of(int size, Rows rows = Rows::Realistic) {
  auto& all = libraries();
  auto it = all.find({size, rows});
  if (it != all.end()) return *it->second.db;
  std::string pattern = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  auto opened = db::open_database(std::filesystem::path(pattern) / "talvo.db");
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().to_string().c_str());
    std::abort();
  }
  bool filled = false;
  if (rows == Rows::Realistic) {
    filled = add_realistic_rows(**opened, size);
  } else {
    auto lock = (*opened)->lock();
    auto stmt = lock.prepare(kGenerate);
    filled = stmt && stmt->bind(1, int64_t{size}) && stmt->run();
  }
  if (!filled) {
    std::fprintf(stderr, "could not generate the library\n");
    std::abort();
  }
  // Folded into the file, as the program's log is most of the time.
  (void)(*opened)->lock().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  auto& g = all[{size, rows}];
  g.folder = pattern;
  g.db = std::move(*opened);
  return *g.db;
}

// Removes every library made.
inline void remove_libraries() {
  for (auto& [key, g] : libraries()) {
    g.db.reset();
    std::error_code ec;
    std::filesystem::remove_all(g.folder, ec);
  }
  libraries().clear();
}

}  // namespace talvo::bench
