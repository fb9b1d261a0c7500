#pragma once
// How a recorder request can fail, as its caller sees it: a failure of the
// link itself (RecorderError), the recorder's own refusal (RemoteError), or
// params that could not be written as JSON.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "protocol/json/value.hpp"
#include "util/error.hpp"

namespace talvo::recorder {

enum class RecorderError : uint8_t {
  NotRunning,    // the supervisor has ended: nothing takes requests any more
  Restarting,    // taken while the supervisor waits to start the next session
  Disconnected,  // the session ended (or the request was dropped) before an answer
  Timeout,       // no answer within the request's limit
};

// The message key of the kind ("error.recorderOffline", ...).
std::string_view recorder_error_key(RecorderError e);
// The display text: always the Spanish text of the key.
std::string_view recorder_error_text(RecorderError e);
// The debug text: the kind's name.
std::string_view recorder_error_name(RecorderError e);

struct RemoteError {
  std::string message;
  friend bool operator==(const RemoteError&, const RemoteError&) = default;
};
// RemoteError("the message") with the message escaped.
std::string remote_error_debug(const RemoteError& e);

// What a request's reply slot carries.
using RecorderReply = std::variant<json::Value, RecorderError, RemoteError>;

class RequestError {
 public:
  RequestError(RecorderError e) : v_(e) {}          // NOLINT: implicit by design
  RequestError(RemoteError e) : v_(std::move(e)) {}  // NOLINT
  RequestError(Error e) : v_(std::move(e)) {}        // NOLINT

  const RecorderError* recorder_error() const { return std::get_if<RecorderError>(&v_); }
  const RemoteError* remote_error() const { return std::get_if<RemoteError>(&v_); }
  const Error* params_error() const { return std::get_if<Error>(&v_); }

  // The display text: the Spanish text of a link failure, the recorder's
  // message, or the params error with its causes.
  std::string text() const;
  std::string debug_text() const;
  Error to_error() const;

  friend bool operator==(const RequestError&, const RequestError&) = default;

 private:
  std::variant<RecorderError, RemoteError, Error> v_;
};

// The outcome of RecorderClient::request: the result value or the failure.
class RequestResult {
 public:
  RequestResult() = default;  // a null result
  RequestResult(json::Value v) : v_(std::move(v)) {}   // NOLINT
  RequestResult(RequestError e) : v_(std::move(e)) {}  // NOLINT
  RequestResult(RecorderError e) : v_(RequestError(e)) {}  // NOLINT
  RequestResult(RemoteError e) : v_(RequestError(std::move(e))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const json::Value& value() const& { return std::get<0>(v_); }
  json::Value&& value() && { return std::get<0>(std::move(v_)); }
  const RequestError& error() const { return std::get<1>(v_); }

 private:
  std::variant<json::Value, RequestError> v_;
};

}  // namespace talvo::recorder
