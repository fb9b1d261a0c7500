#pragma once
// The recorder status snapshot: whether the recorder is connected, which
// version it is, what it is doing, what it can do, how it performs and why
// the last session failed. One snapshot lives behind one mutex shared by the
// client (which copies it) and the supervisor's task (which writes it).

#include <mutex>
#include <optional>
#include <string>

#include "protocol/json/record.hpp"
#include "protocol/rpc/events.hpp"
#include "protocol/rpc/handshake.hpp"

namespace talvo::recorder {

struct RecorderStatus {
  bool connected = false;
  std::optional<std::string> recorder_version;  // kept after the session ends
  std::optional<rpc::StateEvent> state;         // this session's last `state`
  std::optional<rpc::Capabilities> capabilities;  // kept after the session ends
  std::optional<rpc::PerfSample> perf;          // this session's last `perfSample`
  std::optional<std::string> last_error;        // cleared by the next handshake
  friend bool operator==(const RecorderStatus&, const RecorderStatus&) = default;
};

// The JSON form: all six members in order, none written as null.
std::string recorder_status_to_json(const RecorderStatus& status);
json::Value recorder_status_to_value(const RecorderStatus& status);

// The shared snapshot. Locked only to change fields or to copy them; never
// held across a wait or a call to the host.
struct SharedStatus {
  mutable std::mutex mutex;
  RecorderStatus status;

  RecorderStatus copy() const {
    std::lock_guard lock(mutex);
    return status;
  }
};

}  // namespace talvo::recorder

namespace talvo::json {
template <>
struct RecordSpec<recorder::RecorderStatus> {
  static constexpr std::string_view name = "RecorderStatus";
  static constexpr auto fields = std::make_tuple(
      field("connected", &recorder::RecorderStatus::connected),
      field("recorderVersion", &recorder::RecorderStatus::recorder_version),
      field("state", &recorder::RecorderStatus::state),
      field("capabilities", &recorder::RecorderStatus::capabilities),
      field("perf", &recorder::RecorderStatus::perf),
      field("lastError", &recorder::RecorderStatus::last_error));
};
}  // namespace talvo::json
