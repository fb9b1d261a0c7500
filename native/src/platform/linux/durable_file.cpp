#include "platform/durable_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace talvo::platform {

namespace {

WriteFailure failure(int err, const std::filesystem::path& path) {
  return {Error(std::system_category().message(err)).context(path.string()), err == ENOSPC || err == EDQUOT};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; the error of close (a write the file system could not keep).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int open_fd(const std::filesystem::path& path, int flags, mode_t mode = 0600) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// The folder's entry list reaches the disk (a new or renamed name in it).
int sync_folder(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  Fd dir(open_fd(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY));
  if (dir.get() < 0) return errno;
  return ::fsync(dir.get()) == 0 ? 0 : errno;
}

}  // namespace

std::optional<WriteFailure> append_durably(const std::filesystem::path& path, std::string_view bytes) {
  struct stat st {};
  bool existed = ::stat(path.c_str(), &st) == 0;
  Fd fd(open_fd(path, O_WRONLY | O_APPEND | O_CREAT));
  if (fd.get() < 0) return failure(errno, path);
  off_t before = ::lseek(fd.get(), 0, SEEK_END);
  if (int err = write_all(fd.get(), bytes)) {
    // A part written before the file system filled up stays as a damaged
    // last line; cut it off so the next append starts on a fresh line.
    if (before >= 0) (void)::ftruncate(fd.get(), before);
    return failure(err, path);
  }
  if (::fdatasync(fd.get()) != 0) {
    int err = errno;
    if (before >= 0) (void)::ftruncate(fd.get(), before);
    return failure(err, path);
  }
  if (int err = fd.close()) return failure(err, path);
  if (!existed) {
    if (int err = sync_folder(path)) return failure(err, path.parent_path());
  }
  return std::nullopt;
}

std::optional<WriteFailure> replace_durably(const std::filesystem::path& path, std::string_view bytes) {
  auto temp = path;
  temp += ".tmp";
  {
    Fd fd(open_fd(temp, O_WRONLY | O_CREAT | O_TRUNC));
    if (fd.get() < 0) return failure(errno, temp);
    int err = write_all(fd.get(), bytes);
    if (!err && ::fsync(fd.get()) != 0) err = errno;
    if (!err) err = fd.close();
    if (err) {
      ::unlink(temp.c_str());
      return failure(err, temp);
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return failure(err, path);
  }
  if (int err = sync_folder(path)) return failure(err, path.parent_path());
  return std::nullopt;
}

std::optional<WriteFailure> reserve_space(const std::filesystem::path& path, uint64_t bytes) {
  Fd fd(open_fd(path, O_WRONLY | O_CREAT | O_EXCL));
  if (fd.get() < 0) return failure(errno, path);
  // posix_fallocate writes zeros itself where the file system cannot
  // allocate without them, so the blocks are taken either way.
  if (int err = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes))) {
    ::unlink(path.c_str());
    return failure(err, path);
  }
  if (::fsync(fd.get()) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return failure(err, path);
  }
  return std::nullopt;
}

}  // namespace talvo::platform
