/*
 * Turns handshake replies into records and request params into JSON through the shared codec,
 * keeping no state; the key names live in the header's RecordSpec tables.
 */
#include "protocol/rpc/handshake.hpp"

namespace talvo::rpc {

// The version is only decoded here; comparing it with kProtocolVersion is left to the caller.
Result<HelloResult> hello_result_from_value(const json::Value& v) { return json::from_value<HelloResult>(v); }
Result<Capabilities> capabilities_from_value(const json::Value& v) { return json::from_value<Capabilities>(v); }
Result<GpuInfo> gpu_info_from_value(const json::Value& v) { return json::from_value<GpuInfo>(v); }
Result<DisplayInfo> display_info_from_value(const json::Value& v) { return json::from_value<DisplayInfo>(v); }
Result<AudioDevice> audio_device_from_value(const json::Value& v) { return json::from_value<AudioDevice>(v); }

json::Value hello_params_to_value(const HelloParams& params) { return json::to_value_unchecked(params); }
json::Value set_recording_params_to_value(const SetRecordingParams& params) {
  return json::to_value_unchecked(params);
}
json::Value set_session_params_to_value(const SetSessionParams& params) { return json::to_value_unchecked(params); }
// With seconds unset the object is {"seconds":null}, not an empty one.
json::Value save_clip_params_to_value(const SaveClipParams& params) { return json::to_value_unchecked(params); }

}  // namespace talvo::rpc
