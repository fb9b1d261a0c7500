#pragma once
// What the supervisor and every session share: the executable, the host, the
// status snapshot, the stop signal and the time scale.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "async/notifier.hpp"
#include "async/time_scale.hpp"
#include "recorder/host.hpp"
#include "recorder/status.hpp"

namespace talvo::recorder {

// The link's stop signal. The flag only goes from false to true; the wake is
// kept when nobody waits, so a stop is never lost between two waits.
struct RecorderShared {
  std::atomic<bool> shutdown{false};
  async::Notifier wake;

  // Any thread: what quitting and the updater do.
  void request_stop() {
    shutdown.exchange(true);
    wake.notify_one();
  }
};

struct RecorderOptions {
  // Every wait of the link (back-off, connect and reply limits, shutdown
  // grace, request limits) goes through this scale.
  async::TimeScale time;
  // Told each back-off (logical) before the supervisor waits it; for tests
  // and diagnostics.
  std::function<void(std::chrono::seconds)> on_backoff;
};

struct RecorderContext {
  std::filesystem::path executable;
  std::shared_ptr<RecorderHost> host;
  std::shared_ptr<SharedStatus> status;
  std::shared_ptr<RecorderShared> shared;
  RecorderOptions options;
};

}  // namespace talvo::recorder
