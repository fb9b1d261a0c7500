/*
 * Turns a line into a route by trying the parse first and then checking which message shape came
 * back, moving text and values out of that message instead of copying them.
 */
#include "protocol/rpc/routing.hpp"

#include <utility>

namespace talvo::rpc {

ResponseOutcome interpret_response(Response response) {
  ResponseOutcome out;
  if (response.error) {
    out.remote_error = std::move(response.error->message);
    return out;
  }
  if (response.result) out.result = std::move(*response.result);
  return out;
}

LineRoute classify_line(std::string_view line) {
  auto message = parse_message(line);
  if (!message) return InvalidLine{std::string(kInvalidLinePrefix) + message.error().to_string()};
  if (std::holds_alternative<Request>(*message)) return IgnoredRequest{};
  if (auto* response = std::get_if<Response>(&*message)) {
    // Read out before the response is moved away on the next line.
    uint64_t id = response->id;
    return ResponseLine{id, interpret_response(std::move(*response))};
  }
  auto& notification = std::get<Notification>(*message);
  return NotificationLine{std::move(notification.method), std::move(notification.params)};
}

}  // namespace talvo::rpc
