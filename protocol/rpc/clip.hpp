#pragma once
// The records of saved media and of the media requests: ClipMarker, ClipInfo
// (clipSaved, sessionSaved), ScreenshotInfo (screenshotSaved), MediaInfo (the
// result of media.probe and media.trim) and the params of media.probe,
// media.thumbnail and media.trim; plus the markers text, the JSON text of a
// list of markers that the library keeps per clip.
//
// Every record is declared for the common JSON record rules
// (protocol/json/record.hpp): json::to_text writes fields in declaration order,
// json::to_value builds an object with members sorted by key.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "protocol/json/record.hpp"
#include "protocol/json/value.hpp"
#include "protocol/rpc/events.hpp"
#include "protocol/util/result.hpp"

namespace talvo::rpc {

// How the recorder came to save a video. The library's own trigger texts
// (import, edit, editor) are not values of this enumeration.
enum class ClipTrigger : uint8_t { Hotkey, Auto, Manual, Session };

// A marked moment inside a clip.
struct ClipMarker {
  std::string kind;
  std::string label;
  uint64_t offset_ms = 0;
  friend bool operator==(const ClipMarker&, const ClipMarker&) = default;
};

struct ClipInfo {
  std::string id;
  std::filesystem::path path;
  std::optional<std::filesystem::path> thumbnail_path;
  int64_t created_at = 0;
  uint64_t duration_ms = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;
  uint64_t size_bytes = 0;
  std::string video_codec;
  uint32_t audio_tracks = 0;
  std::optional<GameRef> game;
  ClipTrigger trigger = ClipTrigger::Hotkey;
  std::vector<ClipMarker> markers;  // required, may be empty
  friend bool operator==(const ClipInfo&, const ClipInfo&) = default;
};

struct ScreenshotInfo {
  std::filesystem::path path;
  int64_t created_at = 0;
  std::optional<GameRef> game;
  friend bool operator==(const ScreenshotInfo&, const ScreenshotInfo&) = default;
};

struct MediaInfo {
  std::filesystem::path path;
  uint64_t duration_ms = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;
  std::string video_codec;
  uint32_t audio_tracks = 0;
  uint64_t size_bytes = 0;
  friend bool operator==(const MediaInfo&, const MediaInfo&) = default;
};

struct ProbeParams {
  std::filesystem::path path;
};

struct ThumbnailParams {
  std::filesystem::path path;
  std::filesystem::path out_path;
  uint64_t at_ms = 0;
  uint32_t width = 0;
};

struct TrimParams {
  std::filesystem::path path;
  std::filesystem::path out_path;
  uint64_t start_ms = 0;
  uint64_t end_ms = 0;
};

// Entry operations: a JSON object is read by keys, an array by position.
Result<ClipMarker> clip_marker_from_value(const json::Value& v);
Result<ClipInfo> clip_info_from_value(const json::Value& v);
Result<ScreenshotInfo> screenshot_info_from_value(const json::Value& v);
Result<MediaInfo> media_info_from_value(const json::Value& v);

// A JSON array of markers, each in object or array form; the first failing
// element fails the whole list.
Result<std::vector<ClipMarker>> clip_markers_from_value(const json::Value& v);

// Reads the markers text straight from JSON text: members are met in text
// order, so a key repeated within one marker fails; failures end with
// " at line L column C".
Result<std::vector<ClipMarker>> clip_markers_from_json(std::string_view text);

// Appends one marker as {"kind":..,"label":..,"offsetMs":..}.
void serialize_clip_marker(const ClipMarker& marker, std::string& out);
// The markers text of a list: "[", the markers separated by ",", "]".
std::string clip_markers_to_json(const std::vector<ClipMarker>& markers);
// True when the text is exactly what clip_markers_to_json writes for the
// markers it reads as, so it may be passed on as it stands; false for any
// other text (spacing, member order, escapes written another way, damage),
// which must be read and written again. One pass, nothing allocated.
bool is_markers_text_as_written(std::string_view text);

// Request params as JSON objects. A path that is not valid UTF-8 fails with
// "path contains invalid UTF-8 characters", and the request must not be sent.
Result<json::Value> probe_params_to_value(const ProbeParams& params);
Result<json::Value> thumbnail_params_to_value(const ThumbnailParams& params);
Result<json::Value> trim_params_to_value(const TrimParams& params);

std::string_view clip_trigger_text(ClipTrigger trigger);

}  // namespace talvo::rpc

namespace talvo::json {

template <>
struct EnumSpec<rpc::ClipTrigger> {
  static constexpr std::array values{
      std::pair{std::string_view("hotkey"), rpc::ClipTrigger::Hotkey},
      std::pair{std::string_view("auto"), rpc::ClipTrigger::Auto},
      std::pair{std::string_view("manual"), rpc::ClipTrigger::Manual},
      std::pair{std::string_view("session"), rpc::ClipTrigger::Session},
  };
};

template <>
struct RecordSpec<rpc::ClipMarker> {
  static constexpr std::string_view name = "ClipMarker";
  static constexpr auto fields =
      std::make_tuple(field("kind", &rpc::ClipMarker::kind), field("label", &rpc::ClipMarker::label),
                      field("offsetMs", &rpc::ClipMarker::offset_ms));
};

template <>
struct RecordSpec<rpc::ClipInfo> {
  static constexpr std::string_view name = "ClipInfo";
  static constexpr auto fields = std::make_tuple(
      field("id", &rpc::ClipInfo::id), field("path", &rpc::ClipInfo::path),
      field("thumbnailPath", &rpc::ClipInfo::thumbnail_path), field("createdAt", &rpc::ClipInfo::created_at),
      field("durationMs", &rpc::ClipInfo::duration_ms), field("width", &rpc::ClipInfo::width),
      field("height", &rpc::ClipInfo::height), field("fps", &rpc::ClipInfo::fps),
      field("sizeBytes", &rpc::ClipInfo::size_bytes), field("videoCodec", &rpc::ClipInfo::video_codec),
      field("audioTracks", &rpc::ClipInfo::audio_tracks), field("game", &rpc::ClipInfo::game),
      field("trigger", &rpc::ClipInfo::trigger), field("markers", &rpc::ClipInfo::markers));
};

template <>
struct RecordSpec<rpc::ScreenshotInfo> {
  static constexpr std::string_view name = "ScreenshotInfo";
  static constexpr auto fields =
      std::make_tuple(field("path", &rpc::ScreenshotInfo::path),
                      field("createdAt", &rpc::ScreenshotInfo::created_at), field("game", &rpc::ScreenshotInfo::game));
};

template <>
struct RecordSpec<rpc::MediaInfo> {
  static constexpr std::string_view name = "MediaInfo";
  static constexpr auto fields = std::make_tuple(
      field("path", &rpc::MediaInfo::path), field("durationMs", &rpc::MediaInfo::duration_ms),
      field("width", &rpc::MediaInfo::width), field("height", &rpc::MediaInfo::height),
      field("fps", &rpc::MediaInfo::fps), field("videoCodec", &rpc::MediaInfo::video_codec),
      field("audioTracks", &rpc::MediaInfo::audio_tracks), field("sizeBytes", &rpc::MediaInfo::size_bytes));
};

template <>
struct RecordSpec<rpc::ProbeParams> {
  static constexpr std::string_view name = "ProbeParams";
  static constexpr auto fields = std::make_tuple(field("path", &rpc::ProbeParams::path));
};

template <>
struct RecordSpec<rpc::ThumbnailParams> {
  static constexpr std::string_view name = "ThumbnailParams";
  static constexpr auto fields =
      std::make_tuple(field("path", &rpc::ThumbnailParams::path), field("outPath", &rpc::ThumbnailParams::out_path),
                      field("atMs", &rpc::ThumbnailParams::at_ms), field("width", &rpc::ThumbnailParams::width));
};

template <>
struct RecordSpec<rpc::TrimParams> {
  static constexpr std::string_view name = "TrimParams";
  static constexpr auto fields =
      std::make_tuple(field("path", &rpc::TrimParams::path), field("outPath", &rpc::TrimParams::out_path),
                      field("startMs", &rpc::TrimParams::start_ms), field("endMs", &rpc::TrimParams::end_ms));
};

}  // namespace talvo::json
