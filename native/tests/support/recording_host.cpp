/*
 * Appends events and statuses to one log, so their order relative to each other is kept, and wakes
 * the waiters after each append. One mutex guards the log, the settings and the session flag; the
 * getters return copies, which stay valid while the recorder goes on adding calls.
 */
#include "recording_host.hpp"

namespace talvo::test {

void RecordingHost::on_recorder_event(std::string method, json::Value params) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Call::Kind::Event, std::move(method), std::move(params), {}});
  changed_.notify_all();
}

void RecordingHost::publish_status(const recorder::RecorderStatus& status) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Call::Kind::Status, {}, {}, status});
  changed_.notify_all();
}

settings::RecorderSettings RecordingHost::recorder_settings() {
  std::lock_guard lock(mutex_);
  return settings_;
}

bool RecordingHost::manual_session_active() {
  std::lock_guard lock(mutex_);
  return manual_session_;
}

void RecordingHost::set_settings(settings::RecorderSettings s) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(s);
}

void RecordingHost::set_manual_session(bool active) {
  std::lock_guard lock(mutex_);
  manual_session_ = active;
}

std::vector<RecordingHost::Call> RecordingHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<recorder::RecorderStatus> RecordingHost::statuses() const {
  std::vector<recorder::RecorderStatus> out;
  // calls() takes the lock and returns a copy, so the filtering runs unlocked. Holding mutex_ here
  // would lock it twice on one thread, which std::mutex doesn't allow.
  for (auto& c : calls())
    if (c.kind == Call::Kind::Status) out.push_back(c.status);
  return out;
}

std::vector<std::pair<std::string, json::Value>> RecordingHost::events() const {
  std::vector<std::pair<std::string, json::Value>> out;
  for (auto& c : calls())
    if (c.kind == Call::Kind::Event) out.emplace_back(c.method, c.params);
  return out;
}

bool RecordingHost::wait_until(const std::function<bool(const std::vector<Call>&)>& pred,
                               std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // pred runs with mutex_ held, so it must use the vector it is given and not call this host's
  // methods. It is tested before the first wait, so calls already recorded count; at the limit its
  // last result is returned.
  return changed_.wait_for(lock, limit, [&] { return pred(calls_); });
}

bool RecordingHost::wait_status(const std::function<bool(const recorder::RecorderStatus&)>& pred,
                                std::chrono::milliseconds limit) const {
  return wait_until(
      [&](const std::vector<Call>& calls) {
        // Searches the whole log, not just the newest entry: a matching status counts even if
        // others followed it.
        for (auto& c : calls)
          if (c.kind == Call::Kind::Status && pred(c.status)) return true;
        return false;
      },
      limit);
}

}  // namespace talvo::test
