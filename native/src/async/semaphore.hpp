#pragma once
// An async semaphore with one permit: whoever holds the Permit has the
// section to itself until the Permit is dropped, on every path.
//
// Thread rules: acquire from any task; the Permit may be dropped anywhere.

#include <memory>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/detail/waiters.hpp"

namespace talvo::async {

namespace detail {
struct SemaphoreCore : ReadyCore {
  bool held = false;
};
}  // namespace detail

class Semaphore {
 public:
  class Permit {
   public:
    Permit(Permit&& o) noexcept : core_(std::move(o.core_)) {}
    Permit& operator=(Permit&& o) noexcept {
      release();
      core_ = std::move(o.core_);
      return *this;
    }
    ~Permit() { release(); }

   private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<detail::SemaphoreCore> core) : core_(std::move(core)) {}
    void release() {
      if (!core_) return;
      std::unique_lock lock(core_->mutex);
      core_->held = false;
      // Every waiter re-checks; one of them gets the permit.
      core_->wake_all(lock);
      core_.reset();
    }
    std::shared_ptr<detail::SemaphoreCore> core_;
  };

  Semaphore() : core_(std::make_shared<detail::SemaphoreCore>()) {}

  std::optional<Permit> try_acquire() {
    std::lock_guard lock(core_->mutex);
    if (core_->held) return std::nullopt;
    core_->held = true;
    return Permit(core_);
  }

  asio::awaitable<Permit> acquire() {
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
      if (auto p = try_acquire()) co_return std::move(*p);
      co_await detail::async_wait_ready(core_, ex, [](detail::SemaphoreCore& c) { return !c.held; },
                                        asio::use_awaitable);
    }
  }

 private:
  std::shared_ptr<detail::SemaphoreCore> core_;
};

}  // namespace talvo::async
