#pragma once
// The application handle: what every command body, recorder callback and
// task of the core reaches the rest of the program through. One lives for the
// whole process; copies of the pointer are handed to tasks.
//
// Thread rules: any thread. The AppState slot is set once by the start-up
// routine, before any window or command can use it.

#include <memory>
#include <mutex>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include "app/services.hpp"
#include "async/time_scale.hpp"

namespace talvo::app {

class AppState;

class Application {
 public:
  // `runtime` runs the task commands and timers; `blocking` runs file work
  // that may take long (housekeeping, folder searches).
  Application(ShellServices& shell, DesktopServices& desktop, asio::any_io_executor runtime,
              asio::any_io_executor blocking, async::TimeScale scale = {})
      : shell_(shell),
        desktop_(&desktop),
        runtime_(std::move(runtime)),
        blocking_(std::move(blocking)),
        serial_(asio::make_strand(blocking_)),
        scale_(scale) {}

  ShellServices& shell() const { return shell_; }
  DesktopServices& desktop() const { return *desktop_; }
  // Main thread, before the start-up routine: the desktop integration, which
  // itself needs this handle to be built.
  void set_desktop(DesktopServices& desktop) { desktop_ = &desktop; }
  const asio::any_io_executor& runtime() const { return runtime_; }
  const asio::any_io_executor& blocking() const { return blocking_; }
  // Work of the serial commands: on the blocking pool, one job at a time, in
  // the order posted.
  const asio::strand<asio::any_io_executor>& serial() const { return serial_; }
  const async::TimeScale& time_scale() const { return scale_; }

  // Null until the start-up routine has built it.
  std::shared_ptr<AppState> try_state() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  // A missing state here is a programming error: the program stops.
  std::shared_ptr<AppState> state() const;
  // Once; a second call is a programming error.
  void manage(std::shared_ptr<AppState> state);

 private:
  ShellServices& shell_;
  DesktopServices* desktop_;
  asio::any_io_executor runtime_;
  asio::any_io_executor blocking_;
  asio::strand<asio::any_io_executor> serial_;
  async::TimeScale scale_;
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
};

}  // namespace talvo::app
