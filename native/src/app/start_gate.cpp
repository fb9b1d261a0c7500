/*
 * Keeps callbacks under a mutex until the gate opens, then runs them after the lock is released,
 * so a callback may itself call then() or is_open() without deadlocking.
 */
#include "app/start_gate.hpp"

#include <asio/steady_timer.hpp>

namespace talvo::app {

void StartGate::open() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    if (open_) return;
    open_ = true;
    ready.swap(waiting_);
  }
  for (auto& fn : ready) fn();
}

bool StartGate::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void StartGate::then(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
      waiting_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

void StartGate::open_after(const asio::any_io_executor& executor, std::chrono::milliseconds limit) {
  // The handler holds a copy of the timer; otherwise it would be destroyed on return and the wait
  // cancelled.
  auto timer = std::make_shared<asio::steady_timer>(executor, limit);
  // The gate is held weakly: a program that ends first owes the timer nothing.
  timer->async_wait([gate = weak_from_this(), timer](const std::error_code& ec) {
    if (ec) return;
    if (auto g = gate.lock()) g->open();
  });
}

}  // namespace talvo::app
