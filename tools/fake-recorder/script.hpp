#pragma once
// What a scripted fake recorder does, read from the JSON file named by
// TALVO_FAKE_RECORDER_SCRIPT. Every member is optional:
//
// {
//   "connect": true,                 false: never connect (wait to be killed)
//   "beforeConnect": [actions],      e.g. [{"sleepMs": 50}, {"exit": 4}]
//   "onConnect": [actions],          right after connecting
//   "protocolVersion": 1,            what hello answers
//   "recorderVersion": "fake 1.0",
//   "record": "/tmp/x/lines.txt",    every received line is appended here
//   "methods": {                     per method: one reply, or a list used in
//     "applySettings": {             turn (the last one repeats)
//       "result": <any>,             the result (default: the method's own)
//       "error": {"code": -1, "message": "..."},
//       "noAnswer": true,            no response at all
//       "delayMs": 100,              answer later, other requests meanwhile
//       "before": [actions], "after": [actions]
//     }
//   }
// }
//
// Actions: {"notify": "state", "params": {...}}, the same with "everyMs": 1000
// (sent again and again, from then on), or with "perSecond": 20000 and
// "forMs": 10000 (a flood at that rate, from a thread of its own, for that
// long or for ever without forMs; when it ends, {"flooded": N, "method": M,
// "ms": T} is appended to the record file), {"raw": "text"} (a line), {"rawHex": "ff0a"}
// (bytes as they are), {"fill": 1048576} (that many "x" bytes, no line end),
// {"close": true} (close the pipe), {"exit": 3}, {"sleepMs": 20}.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/value.hpp"
#include "protocol/util/result.hpp"

namespace fake {

struct Action {
  enum class Kind { Notify, Raw, Close, Exit, Sleep } kind = Kind::Raw;
  std::string method;          // Notify
  talvo::json::Value params;   // Notify
  std::string bytes;           // Raw: written as they are
  int number = 0;              // Exit code, Sleep milliseconds
  int every_ms = 0;            // Notify: repeat at this period when above 0
  uint64_t per_second = 0;     // Notify: a flood at this rate when above 0
  uint64_t for_ms = 0;         // Notify flood: its length, 0 for ever
};

struct ReplySpec {
  std::optional<talvo::json::Value> result;
  bool has_error = false;
  int64_t error_code = 0;
  std::string error_message;
  bool no_answer = false;
  int delay_ms = 0;
  std::vector<Action> before;
  std::vector<Action> after;
};

struct Script {
  bool connect = true;
  std::vector<Action> before_connect;
  std::vector<Action> on_connect;
  uint32_t protocol_version = 1;
  std::string recorder_version = "fake-recorder 1.0";
  std::string record_path;
  std::map<std::string, std::vector<ReplySpec>> methods;
};

talvo::Result<Script> parse_script(std::string_view text);

}  // namespace fake
