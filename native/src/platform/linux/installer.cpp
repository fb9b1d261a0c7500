/*
 * Writes an installer into a fresh private folder, reads files back in pieces and starts a program
 * detached. A PrivateFile goes through create, append and finish in that order, and deletes its
 * folder when dropped unless keep was called. Each folder made is also noted in a process-wide set
 * guarded by a mutex, which the sweep of old folders consults so as to spare those of this run.
 */
#include "platform/installer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

extern char** environ;

namespace talvo::platform {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Closes the descriptor on every way out of the function that holds it.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::string_view kFolderPrefix = "talvo-update-";

// The private folders this process made: never stale, even when the sweep
// runs after a download of this run has begun.
struct OwnFolders {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
};
OwnFolders& own_folders() {
  // Built on first use, which the language makes safe across threads.
  static OwnFolders folders;
  return folders;
}

// How long a private folder must have been left alone before a sweep takes
// it: another process may be writing a download there (an earlier instance
// still ending, a test run beside us).
constexpr auto kStaleAfter = std::chrono::minutes(10);

// Whether the folder or a file in it changed lately.
bool recently_written(const std::filesystem::path& folder, const struct stat& folder_stat) {
  auto fresh = [](const struct stat& st) {
    auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
    // A file changed 9 minutes ago is fresh, one changed 11 minutes ago is not. A time in the
    // future gives a negative age and counts as fresh.
    return std::chrono::system_clock::now() - changed < kStaleAfter;
  };
  if (fresh(folder_stat)) return true;
  std::error_code ec;
  // Writing into a file does not change its folder's time, only adding or removing names does, so
  // a long download shows only on the file itself.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0 && fresh(st)) return true;
  }
  return false;
}

std::filesystem::path temp_folder() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : base;
}

}  // namespace

Result<PrivateFile> PrivateFile::create(std::string_view file_name) {
  // The name must be a single plain element, or the file could land outside the new folder.
  if (file_name.empty() || file_name.find('/') != std::string_view::npos || file_name == "." || file_name == "..")
    return Error("invalid installer file name");
  std::string templ = (temp_folder() / (std::string(kFolderPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the X's in place with a unique ending and creates the folder with mode 0700.
  if (!::mkdtemp(templ.data())) return Error("could not create a private folder: " + errno_text(errno));
  {
    // Noted before the file exists, so a sweep in this process skips the folder however long the
    // download takes.
    std::lock_guard lock(own_folders().mutex);
    own_folders().paths.insert(templ);
  }
  std::filesystem::path path = std::filesystem::path(templ) / std::string(file_name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) {
    // Saved first, as rmdir may change errno.
    int err = errno;
    ::rmdir(templ.c_str());
    return Error("could not create " + path.string() + ": " + errno_text(err));
  }
  return PrivateFile(fd, std::move(path));
}

// The source ends with no descriptor, an empty path and keep set, so its destructor neither closes
// nor deletes anything.
PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(other.size_),
      keep_(std::exchange(other.keep_, true)) {
  other.path_.clear();
}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
  if (this == &other) return *this;
  // The file held so far is given up first, and its folder deleted unless kept, before the members
  // are overwritten.
  discard();
  fd_ = std::exchange(other.fd_, -1);
  path_ = std::move(other.path_);
  other.path_.clear();
  size_ = other.size_;
  keep_ = std::exchange(other.keep_, true);
  return *this;
}

PrivateFile::~PrivateFile() { discard(); }

// The descriptor is closed even for a kept file; only the deletion depends on keep. It removes the
// parent of path_, which is the folder create made, and the empty path stops a moved-from value
// from deleting.
void PrivateFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (keep_ || path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_.parent_path(), ec);
  path_.clear();
}

Result<void> PrivateFile::append(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return Error("could not write " + path_.string() + ": the file is closed");
  std::size_t done = 0;
  // write may take less than asked: if 4 of 10 bytes go, done is 4 and the next call offers the
  // other 6.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("could not write " + path_.string() + ": " + errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  // Counted only once the whole span is written.
  size_ += bytes.size();
  return ok();
}

Result<void> PrivateFile::finish() {
  if (fd_ < 0) return Error("could not write " + path_.string() + ": the file is closed");
  // The member is cleared before anything can fail, so discard cannot close the same number twice
  // and append refuses from here on, whatever the outcome.
  int fd = std::exchange(fd_, -1);
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return Error("could not write " + path_.string() + ": " + errno_text(err));
  }
  if (::close(fd) != 0) return Error("could not write " + path_.string() + ": " + errno_text(errno));
  return ok();
}

Result<std::filesystem::path> write_private_executable(std::span<const std::uint8_t> bytes,
                                                       std::string_view file_name) {
  // Each early return drops the file and its folder with it; keep is called only once everything
  // is on the disk. finish must also come before the program is started, since Linux refuses to
  // run a file that is open for writing.
  auto file = PrivateFile::create(file_name);
  if (!file) return std::move(file).error();
  if (auto r = file->append(bytes); !r) return std::move(r).error();
  if (auto r = file->finish(); !r) return std::move(r).error();
  file->keep();
  return file->path();
}

void remove_stale_private_folders() {
  std::set<std::filesystem::path> own;
  {
    std::lock_guard lock(own_folders().mutex);
    // The set is copied so that the lock is not held during the slow disk work below.
    own = own_folders().paths;
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp_folder(), ec)) {
    if (!entry.path().filename().string().starts_with(kFolderPrefix) || own.count(entry.path())) continue;
    // Never through a link, and only what this user made.
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (recently_written(entry.path(), st)) continue;
    // A folder that cannot be removed is passed over, and its error stays apart from the one used
    // by the iteration.
    std::error_code remove_ec;
    std::filesystem::remove_all(entry.path(), remove_ec);
  }
}

// Pieces hold at most 1 MiB and point into one reused buffer, so a span is valid only during its
// call. An empty file succeeds without a call. A read error can come after some pieces were
// already handed over, so the result must be checked before relying on them. O_NOFOLLOW makes the
// open fail when the last element is a link.
Result<void> read_file_pieces(const std::filesystem::path& path,
                              const std::function<void(std::span<const std::uint8_t>)>& piece) {
  Fd in;
  in.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in.fd < 0) return Error("could not open " + path.string() + ": " + errno_text(errno));
  std::vector<std::uint8_t> buf(1u << 20);
  for (;;) {
    ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("could not read " + path.string() + ": " + errno_text(errno));
    }
    if (n == 0) return ok();
    piece(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
  }
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  std::vector<std::uint8_t> data;
  auto r = read_file_pieces(path, [&](std::span<const std::uint8_t> p) { data.insert(data.end(), p.begin(), p.end()); });
  // What was gathered before a failure is dropped, so callers never get part of a file as if it
  // were whole.
  if (!r) return std::move(r).error();
  return data;
}

Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // In a session of its own the child has no controlling terminal, so closing ours does not hang
  // it up.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  std::string prog = program.string();
  std::vector<char*> argv;
  argv.push_back(prog.data());
  // argv needs writable strings. All copies are made before their pointers are taken, as a vector
  // that grew afterwards could move them.
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // The error is the return value, not errno, so the cleanup below cannot disturb it. The path is
  // used as given, with no search through PATH.
  int rc = ::posix_spawn(&pid, prog.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error("could not start " + prog + ": " + errno_text(rc));
  return ok();
}

}  // namespace talvo::platform
