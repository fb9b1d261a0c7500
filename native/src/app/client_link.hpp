#pragma once
// The recorder link as the program runs it: the core's RecorderLink backed by
// the real RecorderClient, and the core's RecorderHost handed to that client.

#include <memory>

#include <asio/any_io_executor.hpp>

#include "app/recorder_host.hpp"
#include "app/recorder_link.hpp"
#include "recorder/client.hpp"
#include "recorder/host.hpp"
#include "recorder/status.hpp"

namespace talvo::app {

// What the core reads of a status snapshot, with its JSON form for the pages.
RecorderStatusView status_view(const recorder::RecorderStatus& status);

// The failure kinds of a recorder request as the core tells them apart.
RequestFailure request_failure(const recorder::RequestError& error);

class ClientLink final : public RecorderLink {
 public:
  explicit ClientLink(recorder::RecorderClient client) : client_(std::move(client)) {}
  asio::awaitable<RequestOutcome> request(std::string method, json::Value params) override;
  asio::awaitable<RequestOutcome> request_within(std::string method, json::Value params,
                                                 std::chrono::milliseconds limit) override;
  RecorderStatusView status() const override { return status_view(client_.status()); }
  void request_stop() override { client_.request_stop(); }
  bool stopped() const override { return client_.is_stopped(); }
  const recorder::RecorderClient& client() const { return client_; }

 private:
  recorder::RecorderClient client_;
};

// Forwards the link's callbacks to the core's host.
class HostAdapter final : public recorder::RecorderHost {
 public:
  explicit HostAdapter(std::shared_ptr<app::RecorderHost> host) : host_(std::move(host)) {}
  void on_recorder_event(std::string method, json::Value params) override { host_->on_recorder_event(method, params); }
  // Through the host's gate: a recorder reporting thousands of samples a
  // second publishes only the newest, a few times a second.
  void publish_status(const recorder::RecorderStatus& status) override;
  settings::RecorderSettings recorder_settings() override { return host_->recorder_settings(); }
  bool manual_session_active() override { return host_->manual_session_active(); }

 private:
  std::shared_ptr<app::RecorderHost> host_;
};

// Starts the real recorder client for the host.
std::shared_ptr<RecorderLink> start_client_link(const asio::any_io_executor& runtime,
                                                const std::filesystem::path& executable,
                                                std::shared_ptr<app::RecorderHost> host,
                                                recorder::RecorderOptions options = {});

}  // namespace talvo::app
