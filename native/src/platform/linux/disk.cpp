/*
 * Measures room in two ways: by the file system's own counts, and by trying an allocation in a
 * temporary file that has already lost its name.
 */
#include "platform/disk.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <cstring>

namespace talvo::platform {

Result<DiskSpace> disk_space(const std::filesystem::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return Error(std::strerror(errno)).context(path.string());
  DiskSpace out;
  // Blocks are counted in f_frsize units: 1000 blocks of 4096 bytes give 4096000.
  out.total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  out.available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return out;
}

bool out_of_room(const std::filesystem::path& folder, uint64_t bytes) {
  std::string name = (folder / ".talvo-room-XXXXXX").string();
  int fd = ::mkstemp(name.data());
  if (fd < 0) return errno == ENOSPC || errno == EDQUOT;
  ::unlink(name.c_str());
  // posix_fallocate returns its error instead of setting errno.
  int err = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  ::close(fd);
  return err == ENOSPC || err == EDQUOT;
}

}  // namespace talvo::platform
