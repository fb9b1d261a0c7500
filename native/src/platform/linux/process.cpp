/*
 * Starts a child with posix_spawn and tracks it through a pidfd, a descriptor that stays tied to
 * that one process even if its number is reused. The same descriptor serves the exit wait, the
 * signal and the reaping. spawn() yields the owner, try_wait() stores the status once the child
 * has ended, and a destroyed or overwritten owner kills and reaps a child that has no stored
 * status.
 */
#include "platform/process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace talvo::platform {
namespace {

#ifndef P_PIDFD
constexpr idtype_t P_PIDFD = static_cast<idtype_t>(3);
#endif

Error system_error(int err) { return Error(std::generic_category().message(err)); }

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// For a child ended by a signal, killed or dumped, si_status holds the signal number instead of an
// exit code.
ExitStatus status_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return {ExitStatus::Kind::Code, info.si_status};
  return {ExitStatus::Kind::Signal, info.si_status};
}

}  // namespace

std::string exit_status_text(const ExitStatus& status) {
  if (status.kind == ExitStatus::Kind::Signal) return "signal: " + std::to_string(status.value);
  return "exit code: " + std::to_string(status.value);
}

ChildProcess::ChildProcess(int pid, std::unique_ptr<asio::posix::stream_descriptor> pidfd)
    : pid_(pid), pidfd_(std::move(pidfd)) {}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(o.pid_), pidfd_(std::move(o.pidfd_)), status_(o.status_) {
  // A pid of -1 marks the object as empty, so its destructor never touches the pidfd that was
  // moved out.
  o.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    reap_blocking();
    pid_ = o.pid_;
    pidfd_ = std::move(o.pidfd_);
    status_ = o.status_;
    o.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { reap_blocking(); }

// A stored status means the child is already reaped, so only the descriptor is closed. Otherwise
// the wait blocks until the child is gone, with SIGKILL sent first to keep it short.
void ChildProcess::reap_blocking() {
  if (pid_ <= 0) return;
  if (!status_) {
    (void)kill();
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_->native_handle()), &info, WEXITED) != 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  std::error_code ec;
  pidfd_->close(ec);
}

Result<ChildProcess> ChildProcess::spawn(const asio::any_io_executor& ex, const std::filesystem::path& exe,
                                         const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(exe.string());
  owned.insert(owned.end(), args.begin(), args.end());
  // argv points into the strings of `owned`, so it is filled only once that vector has stopped
  // growing.
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child starts with default signal handling whatever ours is.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // posix_spawn returns its error instead of setting errno, and the path is used as given, without
  // a PATH search.
  int err = ::posix_spawn(&pid, owned.front().c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return system_error(err);

  int fd = pidfd_open(pid);
  if (fd < 0) {
    // The child already runs but cannot be watched, so it is killed and reaped here. errno is
    // saved first because these calls may overwrite it.
    int e = errno;
    ::kill(pid, SIGKILL);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return system_error(e);
  }
  auto pidfd = std::make_unique<asio::posix::stream_descriptor>(ex, fd);
  return ChildProcess(pid, std::move(pidfd));
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_) return status_;
  if (pid_ <= 0) return Error("no hay proceso");
  siginfo_t info{};
  info.si_pid = 0;
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_->native_handle()), &info, WEXITED | WNOHANG) != 0) {
    if (errno == EINTR) return std::optional<ExitStatus>();
    return system_error(errno);
  }
  // With WNOHANG, waitid also succeeds while the child still runs; si_pid left at 0 tells that
  // case apart.
  if (info.si_pid == 0) return std::optional<ExitStatus>();
  status_ = status_of(info);
  return status_;
}

Result<void> ChildProcess::kill() {
  if (pid_ <= 0 || status_) return ok();
  if (::syscall(SYS_pidfd_send_signal, pidfd_->native_handle(), SIGKILL, nullptr, 0) != 0) {
    // A process that is already gone counts as killed.
    if (errno == ESRCH) return ok();
    return system_error(errno);
  }
  return ok();
}

}  // namespace talvo::platform
