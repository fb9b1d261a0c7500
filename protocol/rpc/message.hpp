#pragma once
// The JSON-RPC 2.0 messages that travel one per line between the desktop and
// the recorder, and the pure line codec: parse_message reads one received
// line, encode_request_line writes one request line (and, for programs that
// stand in for the recorder, the other two shapes have writers too).
//
// The desktop only ever writes requests; it reads responses and notifications
// (a request from the recorder is decoded and then ignored by the caller).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/json/value.hpp"
#include "protocol/util/result.hpp"

namespace talvo::rpc {

// The `jsonrpc` member: carries nothing, always written as "2.0" and read only
// from exactly that string.
struct JsonRpcVersion {
  friend bool operator==(const JsonRpcVersion&, const JsonRpcVersion&) = default;
};

inline constexpr std::string_view kJsonRpcVersionText = "2.0";
// Why a `jsonrpc` string other than "2.0" is refused. parse_message never
// reports it (a wrong version only makes the line fit no shape).
inline constexpr std::string_view kJsonRpcVersionMessage = "jsonrpc debe ser \"2.0\"";
// Reads a `jsonrpc` member on its own: exactly the string "2.0", else
// kJsonRpcVersionMessage for another string or the invalid-type text
// ("expected a string") for anything else.
Result<JsonRpcVersion> json_rpc_version_from_value(const json::Value& v);

// The failure of a line that is JSON but none of the three shapes.
inline constexpr std::string_view kNoVariantMessage = "data did not match any variant of untagged enum Message";

struct Request {
  JsonRpcVersion jsonrpc;
  uint64_t id = 0;
  std::string method;
  json::Value params;  // null: the request has no params
  friend bool operator==(const Request&, const Request&) = default;
};

struct RpcError {
  int64_t code = 0;
  std::string message;
  friend bool operator==(const RpcError&, const RpcError&) = default;
};

struct Response {
  JsonRpcVersion jsonrpc;
  uint64_t id = 0;
  std::optional<json::Value> result;  // a null result reads as none
  std::optional<RpcError> error;      // a null error reads as none
  friend bool operator==(const Response&, const Response&) = default;
};

struct Notification {
  JsonRpcVersion jsonrpc;
  std::string method;
  json::Value params;  // null when the notification has none
  friend bool operator==(const Notification&, const Notification&) = default;
};

// One received line is exactly one of these; there is no tag on the wire, so
// the shapes are tried in this order and the first that fits wins.
using Message = std::variant<Request, Response, Notification>;

// Reads one line (without its line end). Trailing white space, any Unicode
// White_Space included, is ignored. Failures: the JSON reader's syntax message
// with " at line L column C", or kNoVariantMessage when the line is JSON but
// fits no shape. Inside params and result a repeated key keeps its last
// value; a declared member repeated at the top level of the message, or in its
// error object, makes that shape not fit.
Result<Message> parse_message(std::string_view line);

// The bytes of one request line: compact JSON with the members jsonrpc, id,
// method and (only when not null) params, in that order, objects inside params
// in ascending byte order of their keys, then one LF. Fails only when a text
// inside the request is not valid UTF-8, which would otherwise end the
// recorder's read of the whole stream.
Result<std::string> encode_request_line(const Request& request);
Result<std::string> encode_request_line(uint64_t id, std::string_view method, const json::Value& params);

inline constexpr std::string_view kInvalidRequestTextMessage = "request contains invalid UTF-8";

// The recorder's side of the line, for programs that stand in for it: members
// in declaration order, one LF. A response writes "result" when it has one
// (null when it has neither result nor error) and "error" when it has one; a
// notification leaves params out when null. Fail only on text that is not
// valid UTF-8, with kInvalidMessageTextMessage.
Result<std::string> encode_response_line(const Response& response);
Result<std::string> encode_notification_line(std::string_view method, const json::Value& params);

inline constexpr std::string_view kInvalidMessageTextMessage = "message contains invalid UTF-8";

}  // namespace talvo::rpc
