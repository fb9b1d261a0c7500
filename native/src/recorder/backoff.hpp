#pragma once
// The wait between two recorder sessions: 1 s at first, doubled after every
// wait up to 30 s, and back to 1 s after a session that ran more than 60 s
// (exactly 60 s does not count), so a recorder that keeps failing is retried
// 1, 2, 4, 8, 16, 30, 30, ... s apart.

#include <algorithm>
#include <chrono>

namespace talvo::recorder {

class Backoff {
 public:
  static constexpr std::chrono::seconds kFirst{1};
  static constexpr std::chrono::seconds kMost{30};
  static constexpr std::chrono::seconds kLongSession{60};

  // The wait that follows a session of the given (logical) length.
  std::chrono::seconds after_session(std::chrono::steady_clock::duration lasted) {
    if (lasted > kLongSession) current_ = kFirst;
    return current_;
  }
  // Called once the wait is over.
  void waited() { current_ = std::min(current_ * 2, kMost); }

  std::chrono::seconds current() const { return current_; }

 private:
  std::chrono::seconds current_ = kFirst;
};

}  // namespace talvo::recorder
