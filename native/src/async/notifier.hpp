#pragma once
// Wakes one waiting task. A wake given while nobody waits is kept (at most
// one) and ends the next wait at once; several such wakes collapse into one.
//
// Thread rules: notify_one() from any thread; waits from one task at a time.

#include <memory>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/detail/waiters.hpp"

namespace talvo::async {

namespace detail {
struct NotifierCore : ReadyCore {
  bool stored = false;
};
}  // namespace detail

class Notifier {
 public:
  Notifier() : core_(std::make_shared<detail::NotifierCore>()) {}

  void notify_one() {
    std::unique_lock lock(core_->mutex);
    core_->stored = true;
    core_->wake_all(lock);
  }

  // Takes the stored wake, if there is one.
  bool try_take() {
    std::lock_guard lock(core_->mutex);
    bool had = core_->stored;
    core_->stored = false;
    return had;
  }

  // Completes when a wake is stored; does not take it.
  template <class Executor, class Token>
  auto async_ready(Executor ex, Token&& token) {
    return detail::async_wait_ready(core_, std::move(ex), [](detail::NotifierCore& c) { return c.stored; },
                                    std::forward<Token>(token));
  }

  // Waits for a wake and takes it.
  asio::awaitable<void> wait() {
    auto ex = co_await asio::this_coro::executor;
    while (!try_take()) co_await async_ready(ex, asio::use_awaitable);
  }

 private:
  std::shared_ptr<detail::NotifierCore> core_;
};

}  // namespace talvo::async
