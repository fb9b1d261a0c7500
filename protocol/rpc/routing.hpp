#pragma once
// What one line from the recorder asks the session to do, decided without
// touching the session: log and skip it, ignore it (a request from the
// recorder), complete the waiting request with that id, or pass a
// notification on. The session only carries the decision out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/json/value.hpp"
#include "protocol/rpc/message.hpp"

namespace talvo::rpc {

// Standard-error line for a line that did not decode, before the reason.
inline constexpr std::string_view kInvalidLinePrefix = "línea del recorder no válida: ";

// The reply a response gives its waiting request. When the response carries
// an error, the request fails with that error's message (its code is dropped)
// and any result beside it is ignored; otherwise it succeeds with the result,
// null when there is none.
struct ResponseOutcome {
  std::optional<std::string> remote_error;
  json::Value result;
  friend bool operator==(const ResponseOutcome&, const ResponseOutcome&) = default;
};
ResponseOutcome interpret_response(Response response);

// The line did not decode; log_line is the whole text to write to standard
// error (prefix and reason, no line end). Nothing else changes.
struct InvalidLine {
  std::string log_line;
};
// The recorder sent a request: no answer is ever sent.
struct IgnoredRequest {};
// Complete the pending request with this id, if there is one; a response
// without a waiting request is dropped silently.
struct ResponseLine {
  uint64_t id = 0;
  ResponseOutcome outcome;
};
// Hand the notification on; params is null when it had none.
struct NotificationLine {
  std::string method;
  json::Value params;
};

using LineRoute = std::variant<InvalidLine, IgnoredRequest, ResponseLine, NotificationLine>;

// Decodes one line (without its line end) and says where it goes. Never fails.
LineRoute classify_line(std::string_view line);

}  // namespace talvo::rpc
