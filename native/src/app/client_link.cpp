/*
 * Translates between the recorder client's types and the core's own. Requests go out through
 * ClientLink, which turns the client's result into a value or a classified RequestFailure. Status
 * snapshots come back through HostAdapter, which hands them to the host as views, by way of its
 * gate when it has one.
 */
#include "app/client_link.hpp"
#include "app/coroutine.hpp"
#include "app/ordered_json.hpp"

namespace talvo::app {

RecorderStatusView status_view(const recorder::RecorderStatus& status) {
  RecorderStatusView v;
  v.connected = status.connected;
  if (status.state) {
    v.state = std::string(rpc::recorder_state_text(status.state->state));
    // Without a session, both session fields keep their defaults.
    if (status.state->session) {
      v.has_session = true;
      v.session_auto = status.state->session->is_auto;
    }
  }
  v.report = status.state;
  v.json = ordered_from_text(recorder::recorder_status_to_json(status));
  return v;
}

RequestFailure request_failure(const recorder::RequestError& error) {
  // Local recorder errors are tried first, then errors the recorder itself answered with; whatever
  // matches neither becomes Other.
  if (const auto* e = error.recorder_error()) {
    switch (*e) {
      case recorder::RecorderError::NotRunning: return {FailureKind::NotRunning, error.to_error()};
      case recorder::RecorderError::Restarting: return {FailureKind::Restarting, error.to_error()};
      case recorder::RecorderError::Disconnected: return {FailureKind::Disconnected, error.to_error()};
      case recorder::RecorderError::Timeout: return {FailureKind::Timeout, error.to_error()};
    }
  }
  // Only the remote message is passed on, where the other kinds use the error's own conversion.
  if (const auto* remote = error.remote_error()) return {FailureKind::Remote, Error(remote->message)};
  return {FailureKind::Other, error.to_error()};
}

void HostAdapter::publish_status(const recorder::RecorderStatus& status) {
  // Without a gate the view is built and published at once. With one, the closure copies the
  // status, since the reference may be gone when it runs, and holds a plain host pointer, since a
  // shared one would form an ownership cycle through the gate. The view is built only when the
  // closure runs.
  if (!host_->gate) return host_->publish_status(status_view(status));
  // The host owns the gate, so a waiting publication never outlives it.
  host_->gate->offer(kStatusKind, "", EventGate::Excess::KeepLatest,
                     [host = host_.get(), status] { host->publish_status(status_view(status)); });
}

asio::awaitable<RequestOutcome> ClientLink::request(std::string method, json::Value params) {
  auto result = co_await client_.request(std::move(method), std::move(params));
  if (result) co_return std::move(result).value();
  co_return request_failure(result.error());
}

asio::awaitable<RequestOutcome> ClientLink::request_within(std::string method, json::Value params,
                                                          std::chrono::milliseconds limit) {
  auto result = co_await client_.request(std::move(method), std::move(params), limit);
  if (result) co_return std::move(result).value();
  co_return request_failure(result.error());
}

std::shared_ptr<RecorderLink> start_client_link(const asio::any_io_executor& runtime,
                                                const std::filesystem::path& executable,
                                                std::shared_ptr<app::RecorderHost> host,
                                                recorder::RecorderOptions options) {
  auto client = recorder::RecorderClient::start(runtime, executable, std::make_shared<HostAdapter>(std::move(host)),
                                                std::move(options));
  return std::make_shared<ClientLink>(std::move(client));
}

}  // namespace talvo::app
