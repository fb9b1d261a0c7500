#pragma once
// The application's side of the recorder link: the four callbacks the link
// makes. All of them are called on the recorder task, in the recorder's
// order, and never while the status lock is held, so an implementation may
// read RecorderClient::status or take locks of its own. They run on the task
// that serves the recorder: one must never wait for a recorder request's
// answer (start it as a task of its own instead), nor block for long.

#include <string>

#include "protocol/json/value.hpp"
#include "recorder/status.hpp"
#include "settings/recorder_settings.hpp"

namespace talvo::recorder {

class RecorderHost {
 public:
  virtual ~RecorderHost() = default;

  // Once per notification (and for the warning / sessionFailed records the
  // handshake makes itself), after any status change it caused was published.
  virtual void on_recorder_event(std::string method, json::Value params) = 0;
  // A read-only copy of the snapshot after every change.
  virtual void publish_status(const RecorderStatus& status) = 0;
  // The settings to send with applySettings during a handshake.
  virtual settings::RecorderSettings recorder_settings() = 0;
  // Whether the user has a manual full-length session running.
  virtual bool manual_session_active() = 0;
};

}  // namespace talvo::recorder
