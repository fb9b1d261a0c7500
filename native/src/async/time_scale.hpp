#pragma once
// Durations the program speaks of (a 30 s back-off, a 900 s limit) are
// logical; a TimeScale turns them into the real durations timers wait, so
// tests run the same code with every wait shrunk (factor 0.001: a second
// becomes a millisecond). Measured real time is turned back the same way.

#include <chrono>

namespace talvo::async {

struct TimeScale {
  // Real seconds per logical second; 1 in the program.
  double factor = 1.0;

  std::chrono::steady_clock::duration real(std::chrono::steady_clock::duration logical) const {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(logical * factor);
  }
  std::chrono::steady_clock::duration logical(std::chrono::steady_clock::duration real) const {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(real / factor);
  }
};

}  // namespace talvo::async
