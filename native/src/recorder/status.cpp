/*
 * Writes the recorder status as JSON and applies the changes a session makes to it. The mark
 * functions and route_notification pass their change as a lambda to change_and_publish, which runs
 * it on the shared snapshot and hands a copy to the host. One lock covers each change and its
 * copy, so SharedStatus::copy sees a change whole or not at all.
 */
#include "recorder/status.hpp"

#include "protocol/rpc/methods.hpp"
#include "recorder/status_writers.hpp"

namespace talvo::recorder {

std::string recorder_status_to_json(const RecorderStatus& status) { return json::to_text_unchecked(status); }

json::Value recorder_status_to_value(const RecorderStatus& status) { return json::to_value_unchecked(status); }

namespace {

// Change under the lock, copy, unlock, then publish: the host is never
// called with the lock held.
template <class Change>
void change_and_publish(RecorderContext& ctx, Change&& change) {
  RecorderStatus copy;
  {
    std::lock_guard lock(ctx.status->mutex);
    change(ctx.status->status);
    copy = ctx.status->status;
  }
  ctx.host->publish_status(copy);
}

}  // namespace

void mark_connected(RecorderContext& ctx, const rpc::HelloResult& hello,
                    std::optional<rpc::Capabilities> capabilities) {
  change_and_publish(ctx, [&](RecorderStatus& s) {
    s.connected = true;
    s.recorder_version = hello.recorder_version;
    // Assigned even when empty, so that an earlier connection's capabilities are not shown for
    // this one.
    s.capabilities = std::move(capabilities);
    s.last_error.reset();
  });
}

void mark_disconnected(RecorderContext& ctx, const Result<void>& outcome) {
  change_and_publish(ctx, [&](RecorderStatus& s) {
    s.connected = false;
    s.state.reset();
    s.perf.reset();
    // A session that ended well leaves last_error as it was.
    if (!outcome) s.last_error = outcome.error().to_string();
  });
}

void route_notification(RecorderContext& ctx, std::string method, json::Value params) {
  if (method == rpc::method::kPerfSample) {
    if (auto sample = rpc::perf_sample_from_value(params))
      change_and_publish(ctx, [&](RecorderStatus& s) { s.perf = std::move(*sample); });
  } else if (method == rpc::method::kState) {
    if (auto event = rpc::state_event_from_value(params))
      change_and_publish(ctx, [&](RecorderStatus& s) { s.state = std::move(*event); });
  }
  // The moves come last because the branches above still compare method and read params.
  ctx.host->on_recorder_event(std::move(method), std::move(params));
}

}  // namespace talvo::recorder
