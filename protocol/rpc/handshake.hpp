#pragma once
// The records of the session handshake and of the small steering requests:
// HelloParams / HelloResult (hello), Capabilities with GpuInfo, DisplayInfo and
// AudioDevice (getCapabilities), and the params of setRecording, setSession
// and saveClip.
//
// Every record is declared for the common JSON record rules
// (protocol/json/record.hpp); Capabilities and its parts are written as text
// with json::to_text inside the status snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/json/record.hpp"
#include "protocol/json/value.hpp"
#include "protocol/util/result.hpp"

namespace talvo::rpc {

// The protocol version this side speaks; the handshake goes on only when the
// recorder's hello result names the same.
inline constexpr uint32_t kProtocolVersion = 1;

struct HelloParams {
  std::string token;  // the session token the recorder got on its command line
  uint32_t protocol_version = kProtocolVersion;
};

struct HelloResult {
  std::string recorder_version;
  uint32_t protocol_version = 0;
  friend bool operator==(const HelloResult&, const HelloResult&) = default;
};

struct GpuInfo {
  std::string name;
  uint64_t luid = 0;
  std::vector<std::string> encoders;
  friend bool operator==(const GpuInfo&, const GpuInfo&) = default;
};

struct DisplayInfo {
  std::string id;
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refresh_hz = 0;
  bool primary = false;
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

struct AudioDevice {
  std::string id;
  std::string name;
  bool is_default = false;
  friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

struct Capabilities {
  std::vector<GpuInfo> gpus;
  std::vector<DisplayInfo> displays;
  std::vector<AudioDevice> audio_outputs;
  std::vector<AudioDevice> audio_inputs;
  uint32_t os_build = 0;
  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

struct SetRecordingParams {
  bool enabled = false;
};

struct SetSessionParams {
  bool active = false;
};

// seconds is always written; none (what every sender here sends) as null.
struct SaveClipParams {
  std::optional<uint32_t> seconds;
};

Result<HelloResult> hello_result_from_value(const json::Value& v);
Result<Capabilities> capabilities_from_value(const json::Value& v);
Result<GpuInfo> gpu_info_from_value(const json::Value& v);
Result<DisplayInfo> display_info_from_value(const json::Value& v);
Result<AudioDevice> audio_device_from_value(const json::Value& v);

// Params as JSON objects; building them cannot fail.
json::Value hello_params_to_value(const HelloParams& params);
json::Value set_recording_params_to_value(const SetRecordingParams& params);
json::Value set_session_params_to_value(const SetSessionParams& params);
json::Value save_clip_params_to_value(const SaveClipParams& params);

}  // namespace talvo::rpc

namespace talvo::json {

template <>
struct RecordSpec<rpc::HelloParams> {
  static constexpr std::string_view name = "HelloParams";
  static constexpr auto fields = std::make_tuple(field("token", &rpc::HelloParams::token),
                                                 field("protocolVersion", &rpc::HelloParams::protocol_version));
};

template <>
struct RecordSpec<rpc::HelloResult> {
  static constexpr std::string_view name = "HelloResult";
  static constexpr auto fields = std::make_tuple(field("recorderVersion", &rpc::HelloResult::recorder_version),
                                                 field("protocolVersion", &rpc::HelloResult::protocol_version));
};

template <>
struct RecordSpec<rpc::GpuInfo> {
  static constexpr std::string_view name = "GpuInfo";
  static constexpr auto fields = std::make_tuple(field("name", &rpc::GpuInfo::name), field("luid", &rpc::GpuInfo::luid),
                                                 field("encoders", &rpc::GpuInfo::encoders));
};

template <>
struct RecordSpec<rpc::DisplayInfo> {
  static constexpr std::string_view name = "DisplayInfo";
  static constexpr auto fields = std::make_tuple(
      field("id", &rpc::DisplayInfo::id), field("name", &rpc::DisplayInfo::name),
      field("width", &rpc::DisplayInfo::width), field("height", &rpc::DisplayInfo::height),
      field("refreshHz", &rpc::DisplayInfo::refresh_hz), field("primary", &rpc::DisplayInfo::primary));
};

template <>
struct RecordSpec<rpc::AudioDevice> {
  static constexpr std::string_view name = "AudioDevice";
  static constexpr auto fields =
      std::make_tuple(field("id", &rpc::AudioDevice::id), field("name", &rpc::AudioDevice::name),
                      field("isDefault", &rpc::AudioDevice::is_default));
};

template <>
struct RecordSpec<rpc::Capabilities> {
  static constexpr std::string_view name = "Capabilities";
  static constexpr auto fields = std::make_tuple(
      field("gpus", &rpc::Capabilities::gpus), field("displays", &rpc::Capabilities::displays),
      field("audioOutputs", &rpc::Capabilities::audio_outputs), field("audioInputs", &rpc::Capabilities::audio_inputs),
      field("osBuild", &rpc::Capabilities::os_build));
};

template <>
struct RecordSpec<rpc::SetRecordingParams> {
  static constexpr std::string_view name = "SetRecordingParams";
  static constexpr auto fields = std::make_tuple(field("enabled", &rpc::SetRecordingParams::enabled));
};

template <>
struct RecordSpec<rpc::SetSessionParams> {
  static constexpr std::string_view name = "SetSessionParams";
  static constexpr auto fields = std::make_tuple(field("active", &rpc::SetSessionParams::active));
};

template <>
struct RecordSpec<rpc::SaveClipParams> {
  static constexpr std::string_view name = "SaveClipParams";
  static constexpr auto fields = std::make_tuple(field("seconds", &rpc::SaveClipParams::seconds));
};

}  // namespace talvo::json
