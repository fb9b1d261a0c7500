#pragma once
// An UpdateHost for tests: records events, restarts and exits, runs timers only
// when the test says so, and has a clock that moves a fixed step per reading.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/json/writer.hpp"
#include "updates/host.hpp"

namespace talvo::testing {

class FakeUpdateHost : public updates::UpdateHost {
 public:
  explicit FakeUpdateHost(updates::UpdaterConfig config, updates::UpdateTimings timings = {})
      : config_(std::move(config)), updates_(timings) {}

  updates::Updates& updates() override { return updates_; }
  updates::UpdaterConfig updater_config() override { return config_; }
  bool auto_update() override { return auto_update_value; }
  std::string language() override { return language_value; }
  std::string translate(std::string_view language, std::string_view key) override {
    if (key != "error.noUpdate") return "";
    return language == "en" ? "There's no downloaded update to install"
                            : "No hay ninguna actualización descargada para instalar";
  }
  void emit(std::string_view event, const json::Value& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + json::to_string(payload));
  }
  updates::RecorderActivity recorder_activity() override { return activity; }
  bool main_window_visible() override { return window_visible; }
  bool has_open_exports() override {
    ++export_queries;
    return open_exports;
  }
  void stop_recorder() override { ++recorder_stops; }
  void restart_application() override {
    std::lock_guard lock(mutex_);
    ++restarts_;
    cv_.notify_all();
  }
  void exit_process(int code) override {
    std::lock_guard lock(mutex_);
    exits_.push_back(code);
    cv_.notify_all();
  }
  void run_after(std::chrono::nanoseconds delay, std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    timers_.push_back({delay, std::move(fn)});
  }
  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    clock_ += clock_step;
    return clock_;
  }

  // Events so far ("update://state {...}"), and forgets them.
  std::vector<std::string> take_events() {
    std::lock_guard lock(mutex_);
    auto out = std::move(events_);
    events_.clear();
    return out;
  }
  // Waits (up to a generous limit) until the installer thread has ended the
  // process or restarted it; true when it did.
  bool wait_for_end() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return restarts_ > 0 || !exits_.empty(); });
  }
  int restarts() {
    std::lock_guard lock(mutex_);
    return restarts_;
  }
  std::vector<int> exits() {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  struct Timer {
    std::chrono::nanoseconds delay;
    std::function<void()> fn;
  };
  // The oldest pending timer, removed; the caller runs it.
  Timer pop_timer() {
    std::lock_guard lock(mutex_);
    Timer t = std::move(timers_.front());
    timers_.pop_front();
    return t;
  }
  // The oldest pending timer with that delay, removed.
  Timer pop_timer(std::chrono::nanoseconds delay) {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->delay != delay) continue;
      Timer t = std::move(*it);
      timers_.erase(it);
      return t;
    }
    return Timer{delay, [] {}};
  }
  // Pending timers hold the host (as the program's tasks do, for ever):
  // dropping them lets a test's host go.
  void clear_timers() {
    std::lock_guard lock(mutex_);
    timers_.clear();
  }
  std::size_t pending_timers() {
    std::lock_guard lock(mutex_);
    return timers_.size();
  }

  bool auto_update_value = true;
  std::string language_value = "es";
  updates::RecorderActivity activity;
  bool window_visible = false;
  bool open_exports = false;
  int export_queries = 0;
  int recorder_stops = 0;
  std::chrono::nanoseconds clock_step{0};

 private:
  updates::UpdaterConfig config_;
  updates::Updates updates_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::deque<Timer> timers_;
  std::vector<int> exits_;
  int restarts_ = 0;
  std::chrono::steady_clock::time_point clock_{};
};

}  // namespace talvo::testing
