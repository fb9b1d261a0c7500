#pragma once
// The recorder as the application core uses it: one request at a time from
// any task, the status snapshot and the stop signal. The program backs it with
// the real recorder client; tests use a scripted one.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "protocol/json/value.hpp"
#include "protocol/rpc/events.hpp"
#include "util/error.hpp"

namespace talvo::app {

// Why a recorder request failed. The first four are the link's own and are
// shown to the user as translated messages; Remote is the recorder's refusal
// (its message alone); Other is anything else (params that could not be
// written), shown as its text with its causes.
enum class FailureKind : uint8_t { NotRunning, Restarting, Disconnected, Timeout, Remote, Other };

struct RequestFailure {
  FailureKind kind = FailureKind::Other;
  Error error;
};

class RequestOutcome {
 public:
  RequestOutcome() = default;  // a null result
  RequestOutcome(json::Value v) : v_(std::move(v)) {}      // NOLINT: implicit by design
  RequestOutcome(RequestFailure f) : v_(std::move(f)) {}   // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const json::Value& value() const { return std::get<0>(v_); }
  const RequestFailure& failure() const { return std::get<1>(v_); }

 private:
  std::variant<json::Value, RequestFailure> v_;
};

// The status snapshot as the core reads it: what it decides on, and the
// whole snapshot in the form the pages receive.
struct RecorderStatusView {
  bool connected = false;
  // The recorder's reported state ("starting", "idle", "recording",
  // "paused", "error"); none while there is no report.
  std::optional<std::string> state;
  bool has_session = false;
  bool session_auto = false;
  // The whole state report, for the tray and the updater.
  std::optional<rpc::StateEvent> report;
  json::Value json;
};

class RecorderLink {
 public:
  virtual ~RecorderLink() = default;
  // Any task. Sends the request and waits for its outcome (the link applies
  // the time limits).
  virtual asio::awaitable<RequestOutcome> request(std::string method, json::Value params) = 0;
  // Any task. The same, failing with Timeout once `limit` has passed when
  // that comes before the link's own limit.
  virtual asio::awaitable<RequestOutcome> request_within(std::string method, json::Value params,
                                                         std::chrono::milliseconds limit) {
    (void)limit;
    co_return co_await request(std::move(method), std::move(params));
  }
  // Any thread. A copy of the status snapshot.
  virtual RecorderStatusView status() const = 0;
  // Any thread. Sets the stop flag and wakes the supervisor once.
  virtual void request_stop() = 0;
  // Any thread. True once the link has ended and takes no more requests.
  virtual bool stopped() const { return false; }
};

}  // namespace talvo::app
