#pragma once
// An unbounded many-to-one channel. Sending never blocks; it fails once the
// receiver has closed (or is gone), and the value is then dropped. The
// receiver takes values without blocking and waits for readiness.
//
// Thread rules: senders and the receiver may live on any threads.

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "async/detail/waiters.hpp"

namespace talvo::async {

namespace detail {
template <class T>
struct ChannelCore : ReadyCore {
  std::deque<T> queue;
  std::size_t senders = 0;
  bool open = true;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(const Sender& o) : core_(o.core_) { attach(); }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender o) noexcept {
    std::swap(core_, o.core_);
    return *this;
  }
  ~Sender() { detach(); }

  // False when the receiving end has closed; the value is then dropped.
  bool send(T value) {
    if (!core_) return false;
    std::unique_lock lock(core_->mutex);
    if (!core_->open) {
      lock.unlock();
      return false;  // value dropped here, outside the lock
    }
    core_->queue.push_back(std::move(value));
    core_->wake_all(lock);
    return true;
  }

  bool is_closed() const {
    if (!core_) return true;
    std::lock_guard lock(core_->mutex);
    return !core_->open;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }

  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void detach() {
    if (!core_) return;
    std::unique_lock lock(core_->mutex);
    --core_->senders;
    core_->wake_all(lock);
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() { close(); }

  std::optional<T> try_receive() {
    std::lock_guard lock(core_->mutex);
    if (core_->queue.empty()) return std::nullopt;
    T v = std::move(core_->queue.front());
    core_->queue.pop_front();
    return v;
  }

  // No value is waiting and no sender is left: nothing will ever arrive.
  bool is_exhausted() const {
    std::lock_guard lock(core_->mutex);
    return core_->queue.empty() && core_->senders == 0;
  }

  // Completes when a value is waiting. An exhausted channel never completes
  // (until cancelled), so a select that includes it simply goes on without it.
  template <class Executor, class Token>
  auto async_ready(Executor ex, Token&& token) {
    return detail::async_wait_ready(core_, std::move(ex),
                                    [](detail::ChannelCore<T>& c) { return !c.queue.empty(); },
                                    std::forward<Token>(token));
  }

  // Refuses later sends and drops what is queued (outside the lock, so a
  // dropped value may itself touch other channels).
  void close() {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->open = false;
      dropped.swap(core_->queue);
    }
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace talvo::async
