#include "platform/installer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace talvo::platform {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::filesystem::path> write_private_executable(std::span<const std::uint8_t> bytes,
                                                       std::string_view file_name) {
  if (file_name.empty() || file_name.find('/') != std::string_view::npos || file_name == "." || file_name == "..")
    return Error("invalid installer file name");
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string templ = (base / "talvo-update-XXXXXX").string();
  if (!::mkdtemp(templ.data())) return Error("could not create a private folder: " + errno_text(errno));
  std::filesystem::path path = std::filesystem::path(templ) / std::string(file_name);

  Fd out;
  out.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (out.fd < 0) return Error("could not create " + path.string() + ": " + errno_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(out.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("could not write " + path.string() + ": " + errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(out.fd) != 0) return Error("could not write " + path.string() + ": " + errno_text(errno));
  if (::close(out.fd) != 0) {
    out.fd = -1;
    return Error("could not write " + path.string() + ": " + errno_text(errno));
  }
  out.fd = -1;
  return path;
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  Fd in;
  in.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in.fd < 0) return Error("could not open " + path.string() + ": " + errno_text(errno));
  std::vector<std::uint8_t> data;
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("could not read " + path.string() + ": " + errno_text(errno));
    }
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  return data;
}

Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  std::string prog = program.string();
  std::vector<char*> argv;
  argv.push_back(prog.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, prog.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error("could not start " + prog + ": " + errno_text(rc));
  return ok();
}

}  // namespace talvo::platform
