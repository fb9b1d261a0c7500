#pragma once
// The three writers of the status snapshot. Each changes the snapshot under
// its lock, takes a copy, releases the lock and hands the copy to the host's
// publish_status. Recorder task only.

#include <optional>
#include <string>

#include "protocol/json/value.hpp"
#include "protocol/rpc/handshake.hpp"
#include "recorder/context.hpp"
#include "util/error.hpp"

namespace talvo::recorder {

// After a finished handshake: connected, version and capabilities (none when
// getCapabilities failed) from this connection, last error cleared; a state
// or sample that arrived during the handshake stays.
void mark_connected(RecorderContext& ctx, const rpc::HelloResult& hello, std::optional<rpc::Capabilities> capabilities);

// After every session: not connected, state and sample cleared, the failure
// text (with its causes) kept as last error when the session failed.
void mark_disconnected(RecorderContext& ctx, const Result<void>& outcome);

// Every notification: perfSample and state update the snapshot when their
// params read; then the host gets the notification, whatever its method.
void route_notification(RecorderContext& ctx, std::string method, json::Value params);

}  // namespace talvo::recorder
