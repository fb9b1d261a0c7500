/*
 * Binds the named readers and writers of the recorder's notification records to the shared JSON
 * codec, so the keys, their order and the enumeration texts come from the RecordSpec and EnumSpec
 * tables in the header.
 */
#include "protocol/rpc/events.hpp"

namespace talvo::rpc {

Result<Failure> failure_from_value(const json::Value& v) { return json::from_value<Failure>(v); }
Result<Warning> warning_from_value(const json::Value& v) { return json::from_value<Warning>(v); }
Result<PerfSample> perf_sample_from_value(const json::Value& v) { return json::from_value<PerfSample>(v); }
Result<StateEvent> state_event_from_value(const json::Value& v) { return json::from_value<StateEvent>(v); }
Result<SessionStatus> session_status_from_value(const json::Value& v) {
  return json::from_value<SessionStatus>(v);
}
Result<GameRef> game_ref_from_value(const json::Value& v) { return json::from_value<GameRef>(v); }
Result<GameEvent> game_event_from_value(const json::Value& v) { return json::from_value<GameEvent>(v); }

// Gives a plain Value, not a Result: neither Failure nor Warning has a filesystem path, the member
// whose invalid UTF-8 makes the media params fail.
json::Value failure_to_value(const Failure& failure) { return json::to_value_unchecked(failure); }
json::Value warning_to_value(const Warning& warning) { return json::to_value_unchecked(warning); }

std::string_view warning_kind_text(WarningKind kind) { return json::Codec<WarningKind>::text_of(kind); }
std::string_view recorder_state_text(RecorderState state) { return json::Codec<RecorderState>::text_of(state); }

}  // namespace talvo::rpc
