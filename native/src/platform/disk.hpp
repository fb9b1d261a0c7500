#pragma once
// Free space of the file system holding a path.

#include <cstdint>
#include <filesystem>

#include "util/error.hpp"

namespace talvo::platform {

struct DiskSpace {
  uint64_t total = 0;      // bytes of the whole file system
  uint64_t available = 0;  // bytes an ordinary user may still write
};

Result<DiskSpace> disk_space(const std::filesystem::path& path);

// True when a file of `bytes` bytes cannot be made in `folder` because the
// file system (or the user's quota) is full; found by trying, and nothing is
// left behind. False for every other outcome.
bool out_of_room(const std::filesystem::path& folder, uint64_t bytes);

}  // namespace talvo::platform
