#pragma once
// The machinery under the small async types of this folder: completion
// handlers parked until some state becomes ready, completed on their own
// executor, and removable by per-operation cancellation.
//
// Every wait here only reports readiness ("something may be there now"); the
// caller then takes the thing without blocking. A wait that loses a race in a
// parallel group therefore never swallows a command, a reply or a wake.
//
// Thread rules: the state may be changed from any thread. A waiter's handler
// runs on its associated executor (else the executor given to the wait); when
// waits are combined in a parallel group, that executor must be a strand, so
// that the group's cancellation and the completions never run at once.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/post.hpp>

namespace talvo::async::detail {

class Parked {
 public:
  virtual ~Parked() = default;
  // Posts the handler to its executor; called at most once.
  virtual void complete() = 0;
};

template <class Handler, class Executor>
class ParkedHandler final : public Parked {
 public:
  ParkedHandler(Handler handler, Executor fallback)
      : handler_(std::move(handler)), fallback_(std::move(fallback)) {}

  void complete() override {
    auto ex = asio::get_associated_executor(handler_, fallback_);
    asio::post(ex, [h = std::move(handler_)]() mutable {
      // Cleared here, on the waiter's own executor, where the cancellation
      // signal is emitted too.
      asio::get_associated_cancellation_slot(h).clear();
      std::move(h)();
    });
  }

 private:
  Handler handler_;
  Executor fallback_;
};

// Parked waiters and the mutex that guards them and the owner's state.
class ReadyCore {
 public:
  ReadyCore() = default;
  ReadyCore(const ReadyCore&) = delete;
  ReadyCore& operator=(const ReadyCore&) = delete;
  // A waiter must never be destroyed unanswered: its coroutine would hang.
  ~ReadyCore() {
    for (auto& w : waiters_) w.second->complete();
  }

  std::mutex mutex;

  // Under the lock.
  uint64_t park(std::unique_ptr<Parked> p) {
    uint64_t id = next_id_++;
    waiters_.emplace_back(id, std::move(p));
    return id;
  }
  // Under the lock.
  std::unique_ptr<Parked> unpark(uint64_t id) {
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (it->first != id) continue;
      auto p = std::move(it->second);
      waiters_.erase(it);
      return p;
    }
    return nullptr;
  }
  // Takes every parked waiter out under the lock, releases the lock, then
  // completes them: handlers are never posted with the lock held.
  void wake_all(std::unique_lock<std::mutex>& lock) {
    auto all = std::move(waiters_);
    waiters_.clear();
    lock.unlock();
    for (auto& w : all) w.second->complete();
  }

 private:
  uint64_t next_id_ = 1;
  std::vector<std::pair<uint64_t, std::unique_ptr<Parked>>> waiters_;
};

// Completes (signature void()) once ready() holds, checked under the core's
// lock now and again after every wake_all. Cancellation completes it too.
template <class Core, class Executor, class Ready, class Token>
auto async_wait_ready(std::shared_ptr<Core> core, Executor ex, Ready ready, Token&& token) {
  return asio::async_initiate<Token, void()>(
      [](auto handler, std::shared_ptr<Core> core, Executor ex, Ready ready) {
        using H = std::decay_t<decltype(handler)>;
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(core->mutex);
        if (ready(*core)) {
          lock.unlock();
          ParkedHandler<H, Executor>(std::move(handler), std::move(ex)).complete();
          return;
        }
        uint64_t id = core->park(std::make_unique<ParkedHandler<H, Executor>>(std::move(handler), std::move(ex)));
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr<Core>(core), id](asio::cancellation_type) {
            auto c = weak.lock();
            if (!c) return;
            std::unique_lock l(c->mutex);
            auto p = c->unpark(id);
            l.unlock();
            if (p) p->complete();
          });
        }
      },
      token, std::move(core), std::move(ex), std::move(ready));
}

}  // namespace talvo::async::detail
