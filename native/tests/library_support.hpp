#pragma once
// Helpers shared by the library's test suites: a private temporary folder,
// removed with everything in it when the test ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "library/clip.hpp"

namespace talvo::libtest {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-lib-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) std::abort();
    path_ = made;
  }
  ~TempFolder() {
    std::error_code ec;
    // Restore permissions first so a test that locked a folder still cleans up.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file (and its folders) with the given content.
  std::filesystem::path write(std::string_view relative, std::string_view content = "x") const {
    auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::filesystem::path path_;
};

// True when the tests run with powers that ignore file permissions (root).
inline bool permissions_are_ignored() { return ::geteuid() == 0; }

// A fresh library database in its own temporary folder.
struct TempLibrary {
  TempFolder folder;
  std::shared_ptr<db::Database> db;
  TempLibrary() {
    auto opened = db::open_database(folder / "talvo.db");
    if (!opened) {
      ADD_FAILURE() << opened.error().to_string();
      std::abort();
    }
    db = std::move(*opened);
  }
  db::Database& operator*() const { return *db; }
  // Runs raw SQL on the connection (for rows the library itself would never write).
  void exec(std::string_view sql) const {
    auto lock = db->lock();
    auto r = lock.exec(sql);
    if (!r) ADD_FAILURE() << r.error().to_string();
  }
};

// A plain recorded clip with the given id; path and time derive from it.
inline library::Clip make_clip(std::string id, int64_t created_at = 1000) {
  library::Clip c;
  c.path = "/clips/" + id + ".mp4";
  c.id = std::move(id);
  c.kind = "clip";
  c.created_at = created_at;
  c.trigger = "hotkey";
  return c;
}

// A clip whose JSON form takes every kind of escape, characters beyond ASCII,
// markers and figures at the ends of their ranges.
inline library::Clip odd_clip(std::string id, int64_t created_at) {
  library::Clip c = make_clip(std::move(id), created_at);
  c.path = "/v/ñandú \"citas\" \\ tab\t/\xF0\x9F\x8E\xAE.mp4";
  c.thumbnail_path = "/t/\x01\x1f.jpg";
  c.duration_ms = 9007199254740993ull;
  c.size_bytes = 9007199254740995ull;
  c.width = UINT32_MAX;
  c.fps = 29.97;
  c.game_id = "g\u2028";
  c.game_name = "Juego </script>";
  c.title = "T\u00edtulo \x7f";
  c.favorite = true;
  c.markers = {{"kill", "Baja \"doble\"", 1200}, {"x", "", 0}};
  return c;
}

}  // namespace talvo::libtest
