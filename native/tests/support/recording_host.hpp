#pragma once
// A RecorderHost that records every call, for tests of the recorder link.
// Calls arrive on the recorder task; tests wait for them with a real-time
// bound (never sleeping a fixed time).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "recorder/host.hpp"

namespace talvo::test {

class RecordingHost : public recorder::RecorderHost {
 public:
  struct Call {
    enum class Kind { Event, Status } kind;
    std::string method;               // Event
    json::Value params;               // Event
    recorder::RecorderStatus status;  // Status
  };

  void on_recorder_event(std::string method, json::Value params) override;
  void publish_status(const recorder::RecorderStatus& status) override;
  settings::RecorderSettings recorder_settings() override;
  bool manual_session_active() override;

  void set_settings(settings::RecorderSettings s);
  void set_manual_session(bool active);

  std::vector<Call> calls() const;
  std::vector<recorder::RecorderStatus> statuses() const;
  std::vector<std::pair<std::string, json::Value>> events() const;

  // Waits (at most `limit` of real time, a minute unless told: a busy machine
  // may be slow to start a recorder) until pred holds over the calls so
  // far; true when it did.
  bool wait_until(const std::function<bool(const std::vector<Call>&)>& pred,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) const;
  // Waits for a published status that satisfies pred.
  bool wait_status(const std::function<bool(const recorder::RecorderStatus&)>& pred,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
  settings::RecorderSettings settings_ = settings::default_recorder_settings();
  bool manual_session_ = false;
};

}  // namespace talvo::test
