#pragma once
// The records the recorder's notifications carry about its own condition:
// Failure, Warning, PerfSample, StateEvent with the nested SessionStatus and
// GameRef, and GameEvent.
//
// Each is a plain value declared once for the common JSON record rules
// (protocol/json/record.hpp), so besides the named readers below every record
// is written with json::to_text (fields in declaration order, none as null)
// and json::to_value (members sorted by key).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "protocol/json/record.hpp"
#include "protocol/json/value.hpp"
#include "protocol/util/result.hpp"

namespace talvo::rpc {

enum class WarningKind : uint8_t {
  EncoderFallback,
  CaptureStuck,
  BlackFrames,
  AccessDenied,
  DiskLow,
  AudioDevice,
  Settings,
};

enum class RecorderState : uint8_t { Starting, Idle, Recording, Paused, Error };

// A failed save (clipFailed, sessionFailed).
struct Failure {
  std::string reason;
  friend bool operator==(const Failure&, const Failure&) = default;
};

struct Warning {
  WarningKind kind = WarningKind::EncoderFallback;
  std::string message;
  friend bool operator==(const Warning&, const Warning&) = default;
};

struct PerfSample {
  double capture_fps = 0;
  double encode_fps = 0;
  double encode_latency_ms = 0;
  uint64_t dropped_frames = 0;
  double buffer_mb = 0;
  double buffer_seconds = 0;
  friend bool operator==(const PerfSample&, const PerfSample&) = default;
};

// A game as the recorder identifies it; id "desktop" stands for the desktop.
struct GameRef {
  std::string id;
  std::string name;
  std::string exe;
  uint32_t pid = 0;
  friend bool operator==(const GameRef&, const GameRef&) = default;
};

inline constexpr std::string_view kDesktopGameId = "desktop";

// A full-length recording in progress. The key `auto` is `is_auto` here.
struct SessionStatus {
  int64_t started_at = 0;
  bool is_auto = false;
  std::optional<GameRef> game;
  std::optional<std::filesystem::path> path;  // none until the first frame
  uint64_t bytes = 0;
  uint32_t part = 0;
  friend bool operator==(const SessionStatus&, const SessionStatus&) = default;
};

struct StateEvent {
  RecorderState state = RecorderState::Starting;
  std::optional<GameRef> game;
  std::optional<std::string> encoder;
  bool software_encoder = false;  // absent: false; null is refused
  std::optional<std::string> message;
  std::optional<SessionStatus> session;  // absent or null: none, also in the array form
  friend bool operator==(const StateEvent&, const StateEvent&) = default;
};

struct GameEvent {
  std::string game_id;
  std::string kind;  // free text
  std::string label;
  int64_t at = 0;
  friend bool operator==(const GameEvent&, const GameEvent&) = default;
};

// Entry operations: a JSON object is read by keys, an array by position;
// failures carry the common decoding texts, without position.
Result<Failure> failure_from_value(const json::Value& v);
Result<Warning> warning_from_value(const json::Value& v);
Result<PerfSample> perf_sample_from_value(const json::Value& v);
Result<StateEvent> state_event_from_value(const json::Value& v);
Result<SessionStatus> session_status_from_value(const json::Value& v);
Result<GameRef> game_ref_from_value(const json::Value& v);
Result<GameEvent> game_event_from_value(const json::Value& v);

// Records of the desktop's own making handed on as if the recorder had sent them.
json::Value failure_to_value(const Failure& failure);
json::Value warning_to_value(const Warning& warning);

// The wire texts of the enumerations.
std::string_view warning_kind_text(WarningKind kind);
std::string_view recorder_state_text(RecorderState state);

}  // namespace talvo::rpc

namespace talvo::json {

template <>
struct EnumSpec<rpc::WarningKind> {
  static constexpr std::array values{
      std::pair{std::string_view("encoderFallback"), rpc::WarningKind::EncoderFallback},
      std::pair{std::string_view("captureStuck"), rpc::WarningKind::CaptureStuck},
      std::pair{std::string_view("blackFrames"), rpc::WarningKind::BlackFrames},
      std::pair{std::string_view("accessDenied"), rpc::WarningKind::AccessDenied},
      std::pair{std::string_view("diskLow"), rpc::WarningKind::DiskLow},
      std::pair{std::string_view("audioDevice"), rpc::WarningKind::AudioDevice},
      std::pair{std::string_view("settings"), rpc::WarningKind::Settings},
  };
};

template <>
struct EnumSpec<rpc::RecorderState> {
  static constexpr std::array values{
      std::pair{std::string_view("starting"), rpc::RecorderState::Starting},
      std::pair{std::string_view("idle"), rpc::RecorderState::Idle},
      std::pair{std::string_view("recording"), rpc::RecorderState::Recording},
      std::pair{std::string_view("paused"), rpc::RecorderState::Paused},
      std::pair{std::string_view("error"), rpc::RecorderState::Error},
  };
};

template <>
struct RecordSpec<rpc::Failure> {
  static constexpr std::string_view name = "Failure";
  static constexpr auto fields = std::make_tuple(field("reason", &rpc::Failure::reason));
};

template <>
struct RecordSpec<rpc::Warning> {
  static constexpr std::string_view name = "Warning";
  static constexpr auto fields =
      std::make_tuple(field("kind", &rpc::Warning::kind), field("message", &rpc::Warning::message));
};

template <>
struct RecordSpec<rpc::PerfSample> {
  static constexpr std::string_view name = "PerfSample";
  static constexpr auto fields = std::make_tuple(field("captureFps", &rpc::PerfSample::capture_fps),
                                                 field("encodeFps", &rpc::PerfSample::encode_fps),
                                                 field("encodeLatencyMs", &rpc::PerfSample::encode_latency_ms),
                                                 field("droppedFrames", &rpc::PerfSample::dropped_frames),
                                                 field("bufferMb", &rpc::PerfSample::buffer_mb),
                                                 field("bufferSeconds", &rpc::PerfSample::buffer_seconds));
};

template <>
struct RecordSpec<rpc::GameRef> {
  static constexpr std::string_view name = "GameRef";
  static constexpr auto fields =
      std::make_tuple(field("id", &rpc::GameRef::id), field("name", &rpc::GameRef::name),
                      field("exe", &rpc::GameRef::exe), field("pid", &rpc::GameRef::pid));
};

template <>
struct RecordSpec<rpc::SessionStatus> {
  static constexpr std::string_view name = "SessionStatus";
  static constexpr auto fields = std::make_tuple(
      field("startedAt", &rpc::SessionStatus::started_at), field("auto", &rpc::SessionStatus::is_auto),
      field("game", &rpc::SessionStatus::game), field("path", &rpc::SessionStatus::path),
      field("bytes", &rpc::SessionStatus::bytes), field("part", &rpc::SessionStatus::part));
};

template <>
struct RecordSpec<rpc::StateEvent> {
  static constexpr std::string_view name = "StateEvent";
  // An array that ends before softwareEncoder gives it false (message is then
  // still missing); one that ends before session gives none.
  static constexpr auto fields = std::make_tuple(
      field("state", &rpc::StateEvent::state), field("game", &rpc::StateEvent::game),
      field("encoder", &rpc::StateEvent::encoder),
      field_or_default("softwareEncoder", &rpc::StateEvent::software_encoder),
      field("message", &rpc::StateEvent::message), field_or_default("session", &rpc::StateEvent::session));
};

template <>
struct RecordSpec<rpc::GameEvent> {
  static constexpr std::string_view name = "GameEvent";
  static constexpr auto fields =
      std::make_tuple(field("gameId", &rpc::GameEvent::game_id), field("kind", &rpc::GameEvent::kind),
                      field("label", &rpc::GameEvent::label), field("at", &rpc::GameEvent::at));
};

}  // namespace talvo::json
