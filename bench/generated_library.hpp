#pragma once
// A generated library shared by the benchmarks: one database per size, made
// once per run in a temporary folder (5% trashed, 50 games).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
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

struct Generated {
  std::filesystem::path folder;
  std::shared_ptr<db::Database> db;
};

inline std::map<int, Generated>& libraries() {
  static std::map<int, Generated> all;
  return all;
}

inline db::Database& library_of(int size) {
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

}  // namespace talvo::bench
