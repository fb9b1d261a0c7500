#pragma once
// One request on its way to the recorder: what the client queues and the
// supervisor's task takes.

#include <string>

#include "async/oneshot.hpp"
#include "protocol/json/value.hpp"
#include "recorder/error.hpp"

namespace talvo::recorder {

struct RecorderCommand {
  std::string method;
  json::Value params;  // null: the request carries no params
  // Answered exactly once, or dropped unanswered (read as Disconnected).
  async::OneshotSender<RecorderReply> reply;
};

}  // namespace talvo::recorder
