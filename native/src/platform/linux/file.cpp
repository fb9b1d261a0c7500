/*
 * Wraps a POSIX descriptor in an owner that can be moved but not copied, with reads and writes
 * that name their own offset. The open functions differ only in their flags and share one helper
 * that retries interrupted calls. Failures become errors holding just the system's text, which
 * is_no_space later compares. A rename that refuses to overwrite stands beside the class.
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace talvo::platform {

// The class names this struct as its friend, which gives the helpers below a way to its private
// constructor.
struct FileAccess {
  static File adopt(int fd) { return File(fd); }
};

namespace {

Error system_error(int err) { return Error(std::system_category().message(err)); }

// The descriptor, or -1 with errno set.
int open_fd(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    // Close-on-exec keeps the descriptor out of programs started while the file is open.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Result<File> open_with(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd = open_fd(path, flags, mode);
  if (fd < 0) return system_error(errno);
  return FileAccess::adopt(fd);
}

}  // namespace

// The source is left with -1, so its destructor closes nothing.
File::File(File&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far is closed first, or it would leak.
    close();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

File::~File() { close(); }

Result<File> File::open_read(const std::filesystem::path& path) { return open_with(path, O_RDONLY); }

Result<std::optional<File>> File::create_new(const std::filesystem::path& path) {
  // O_EXCL makes the check and the creation one step, so of two callers racing for a name only one
  // gets the file.
  int fd = open_fd(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) return std::optional<File>(FileAccess::adopt(fd));
  if (errno == EEXIST) return std::optional<File>();
  return system_error(errno);
}

Result<File> File::create_truncate(const std::filesystem::path& path) {
  return open_with(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

Result<File> File::open_write(const std::filesystem::path& path) { return open_with(path, O_WRONLY); }

// The loop only repeats interrupted calls and does not fill the span: reading 20 bytes at offset
// 90 of a 100-byte file gives 10. Callers advance by the count returned.
Result<std::size_t> File::read_at(uint64_t offset, std::span<uint8_t> into) const {
  for (;;) {
    ssize_t n = ::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return system_error(errno);
  }
}

// May take fewer bytes than given, so callers must go on from the count returned.
Result<std::size_t> File::write_at(uint64_t offset, std::span<const uint8_t> bytes) const {
  for (;;) {
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return system_error(errno);
  }
}

Result<uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return system_error(errno);
  return static_cast<uint64_t>(st.st_size);
}

Result<void> File::sync() const {
  if (::fsync(fd_) != 0) return system_error(errno);
  return ok();
}

Result<void> File::touch() const {
  // A null time array sets both the access and the modification time to now.
  if (::futimens(fd_, nullptr) != 0) return system_error(errno);
  return ok();
}

void File::close() {
  // Makes a second close harmless, which the destructor relies on after an explicit one.
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool is_no_space(const Error& error) {
  // Write errors carry the system's text alone (system_error above).
  const std::string& text = error.message();
  // This works because system_error takes its text from the same category; an error worded
  // otherwise is not recognised.
  return text == std::system_category().message(ENOSPC) || text == std::system_category().message(EDQUOT);
}

Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and moves in one step here, so no other process can take the name in
  // between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // File systems without the flag: check, then move (a name taken in between is the only loss).
  if (errno == EINVAL) {
    // symlink_status does not follow links, so even a dangling link counts as a taken name. An
    // error here normally means that nothing is there.
    std::error_code ec;
    (void)std::filesystem::symlink_status(to, ec);
    if (!ec) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
  }
  return system_error(errno);
}

}  // namespace talvo::platform
