#pragma once
// When the pages' processes are asked to collect their garbage.
//
// The engine frees what a page has let go (the lists it parsed and replaced:
// a list of 100,000 clips leaves ~100 MiB) only at a full collection, which a
// page at rest never starts. A collection asked for from outside runs on the
// page's main thread at once: a few tens of ms on a small library, up to some
// hundreds after browsing 100,000 clips. So it is asked for only when there
// is something to collect (once after start, and after the page has been
// given a good deal of answers and events) and only once the page has been
// left alone for a while: no input in its windows and no answer to its
// requests, however long that takes. (Events do not keep it busy: some come
// on their own every few seconds while the recorder runs.)
//
// Thread rules: main thread (the shell's timers, input signals and answers).

#include <chrono>
#include <cstddef>

namespace talvo::shell {

class CollectGate {
 public:
  using Clock = std::chrono::steady_clock;

  // `worth`: the bytes of answers and events that make a collection worth it.
  CollectGate(std::size_t worth, Clock::duration quiet) : worth_(worth), quiet_(quiet) {}

  // There is garbage worth collecting, whatever was given.
  void want() { wanted_ = true; }
  // The page was given an answer or an event of `bytes`.
  void given(std::size_t bytes) { given_ += bytes; }
  // The page is in use: the user pressed, moved or scrolled in a window, or
  // the page was answered.
  void busy(Clock::time_point at) {
    if (at > last_busy_) last_busy_ = at;
  }
  // Whether to ask now; once it says yes, it says no until there is more.
  bool due(Clock::time_point now) {
    if ((!wanted_ && given_ < worth_) || now - last_busy_ < quiet_) return false;
    wanted_ = false;
    given_ = 0;
    return true;
  }

 private:
  const std::size_t worth_;
  const Clock::duration quiet_;
  bool wanted_ = false;
  std::size_t given_ = 0;
  Clock::time_point last_busy_{};
};

}  // namespace talvo::shell
