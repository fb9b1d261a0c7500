#pragma once
// A one-shot: one value from one sender to one receiver. A sender dropped
// without sending closes it, which the receiver sees as such (the recorder
// link reads that as "disconnected"). Sending to a receiver that is gone
// fails quietly.
//
// Thread rules: the two ends may live on different threads.

#include <memory>
#include <optional>
#include <utility>

#include "async/detail/waiters.hpp"

namespace talvo::async {

namespace detail {
template <class T>
struct OneshotCore : ReadyCore {
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class OneshotReceiver;

template <class T>
class OneshotSender {
 public:
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender o) noexcept {
    std::swap(core_, o.core_);
    return *this;
  }
  OneshotSender(const OneshotSender&) = delete;
  ~OneshotSender() { drop(); }

  // Sends once; false when the receiver is gone (the value is discarded).
  bool send(T value) {
    if (!core_) return false;
    auto core = std::move(core_);
    std::unique_lock lock(core->mutex);
    core->sender_alive = false;
    if (!core->receiver_alive) return false;
    core->value.emplace(std::move(value));
    core->wake_all(lock);
    return true;
  }

  // True while the receiver still waits for a value.
  bool receiver_alive() const {
    if (!core_) return false;
    std::lock_guard lock(core_->mutex);
    return core_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> make_oneshot();
  explicit OneshotSender(std::shared_ptr<detail::OneshotCore<T>> core) : core_(std::move(core)) {}

  void drop() {
    if (!core_) return;
    std::unique_lock lock(core_->mutex);
    core_->sender_alive = false;
    core_->wake_all(lock);
    core_.reset();
  }

  std::shared_ptr<detail::OneshotCore<T>> core_;
};

template <class T>
class OneshotReceiver {
 public:
  enum class State { Pending, Ready, Closed };

  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&&) noexcept = default;
  OneshotReceiver(const OneshotReceiver&) = delete;
  ~OneshotReceiver() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
  }

  // Ready: out holds the value. Closed: the sender went away without one.
  State try_take(std::optional<T>& out) {
    std::lock_guard lock(core_->mutex);
    if (core_->value) {
      out = std::move(core_->value);
      core_->value.reset();
      return State::Ready;
    }
    return core_->sender_alive ? State::Pending : State::Closed;
  }

  // Completes when a value is there or the sender is gone.
  template <class Executor, class Token>
  auto async_ready(Executor ex, Token&& token) {
    return detail::async_wait_ready(
        core_, std::move(ex),
        [](detail::OneshotCore<T>& c) { return c.value.has_value() || !c.sender_alive; },
        std::forward<Token>(token));
  }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> make_oneshot();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotCore<T>> core) : core_(std::move(core)) {}

  std::shared_ptr<detail::OneshotCore<T>> core_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto core = std::make_shared<detail::OneshotCore<T>>();
  return {OneshotSender<T>(core), OneshotReceiver<T>(core)};
}

}  // namespace talvo::async
