#pragma once
// A child process started with inherited standard handles, its exit watched
// without blocking a thread, killed and reaped when let go of.
//
// Thread rules: a ChildProcess belongs to the task (strand) whose executor
// started it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "util/error.hpp"

namespace talvo::platform {

struct ExitStatus {
  enum class Kind { Code, Signal } kind = Kind::Code;
  int value = 0;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// "exit code: N", or "signal: N" for a process ended by a signal.
std::string exit_status_text(const ExitStatus& status);

class ChildProcess {
 public:
  // The error is the system's text (the caller adds what it was launching).
  static Result<ChildProcess> spawn(const asio::any_io_executor& ex, const std::filesystem::path& exe,
                                    const std::vector<std::string>& args);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  // Kills a process that still runs and reaps it.
  ~ChildProcess();

  // Completes (error_code) when the process may have ended.
  template <class Token>
  auto async_wait_exit(Token&& token) {
    return pidfd_->async_wait(asio::posix::descriptor_base::wait_read, std::forward<Token>(token));
  }

  // Reaps without blocking: the exit status once the process has ended.
  Result<std::optional<ExitStatus>> try_wait();

  // Asks the system to end the process at once.
  Result<void> kill();

  int pid() const { return pid_; }

 private:
  ChildProcess(int pid, std::unique_ptr<asio::posix::stream_descriptor> pidfd);
  void reap_blocking();

  int pid_ = -1;
  std::unique_ptr<asio::posix::stream_descriptor> pidfd_;
  std::optional<ExitStatus> status_;
};

}  // namespace talvo::platform
