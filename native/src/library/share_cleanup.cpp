#include "library/share_cleanup.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace talvo::library {

namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

constexpr auto kMaxAge = std::chrono::seconds(259'200);

// The entry's own modification time (a link's own, as a directory listing
// reports it), in nanoseconds since 1970; none when it cannot be read.
std::optional<nanoseconds> entry_write_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::chrono::seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
}

bool is_expired(const std::filesystem::path& work, nanoseconds now) {
  std::error_code ec;
  std::filesystem::directory_iterator it(work, ec);
  if (ec) return true;
  bool any = false;
  std::optional<nanoseconds> newest;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    any = true;
    if (auto t = entry_write_time(it->path()); t && (!newest || *t > *newest)) newest = t;
  }
  if (ec) return true;
  if (!any) return true;
  // Entries exist but none could be read: nothing says the folder is old.
  if (!newest) return false;
  if (*newest > now) return true;
  return now - *newest > kMaxAge;
}

}  // namespace

void clean_share_folder(const std::filesystem::path& data_dir) { clean_share_folder(data_dir, system_clock::now()); }

void clean_share_folder(const std::filesystem::path& data_dir, system_clock::time_point now) {
  auto share = data_dir / "share";
  auto now_ns = std::chrono::duration_cast<nanoseconds>(now.time_since_epoch());
  std::error_code ec;
  std::filesystem::directory_iterator it(share, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    // Links followed: a link to a folder counts as a work folder.
    if (!std::filesystem::is_directory(it->path(), kind_ec) || kind_ec) continue;
    if (!is_expired(it->path(), now_ns)) continue;
    std::error_code rm_ec;
    // remove_all never follows a link: a linked work folder goes as a link,
    // and links inside a work folder go without their targets.
    std::filesystem::remove_all(it->path(), rm_ec);
  }
}

}  // namespace talvo::library
