#include "platform/disk.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace talvo::platform {

Result<DiskSpace> disk_space(const std::filesystem::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return Error(std::strerror(errno)).context(path.string());
  DiskSpace out;
  out.total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  out.available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return out;
}

}  // namespace talvo::platform
