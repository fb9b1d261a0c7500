#pragma once
// File-system faults made real for a test: a small disk that can be filled
// to the last byte, and a folder whose entries cannot be removed.
//
// Both need a file system of their own, which only root may mount (and root
// ignores file permissions, so a read-only folder needs one too). CI runs as
// root; elsewhere the small disk is unavailable (`why_not` says so, for a
// skip) and the read-only folder falls back to taking away write permission.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace talvo::test {

class SmallDisk {
 public:
  // A tmpfs of `bytes` mounted at `path` (created).
  SmallDisk(std::filesystem::path path, std::size_t bytes) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    if (::geteuid() != 0) {
      why_not_ = "a file system of its own can only be mounted as root";
      return;
    }
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_not_ = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool usable() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return path_; }

  // Takes every free byte with one file ("filler"); give_back() frees it.
  void fill() {
    int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    static const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    // The last partial block too.
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
  }
  void give_back() { ::unlink((path_ / "filler").c_str()); }

  // Makes the whole disk read-only, or writable again.
  bool set_read_only(bool read_only) {
    unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    return ::mount(nullptr, path_.c_str(), nullptr, flags, nullptr) == 0;
  }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_not_;
};

// A folder whose files cannot be deleted once frozen: a read-only tmpfs as
// root, a folder without write permission otherwise.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path path) : disk_(path, 4 << 20), path_(std::move(path)) {}
  ~ReadOnlyFolder() { thaw(); }

  // Writable until frozen: put the files in first.
  const std::filesystem::path& path() const { return path_; }
  // False (with `why_not`) when the folder cannot be made read-only here.
  bool usable() const { return disk_.usable() || ::geteuid() != 0; }
  const std::string& why_not() const { return disk_.why_not(); }

  void freeze() {
    if (disk_.usable()) disk_.set_read_only(true);
    else ::chmod(path_.c_str(), 0555);
  }
  void thaw() {
    if (disk_.usable()) disk_.set_read_only(false);
    else ::chmod(path_.c_str(), 0755);
  }

 private:
  SmallDisk disk_;
  std::filesystem::path path_;
};

}  // namespace talvo::test
