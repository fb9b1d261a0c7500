#include "protocol/rpc/clip.hpp"

namespace talvo::rpc {

Result<ClipMarker> clip_marker_from_value(const json::Value& v) { return json::from_value<ClipMarker>(v); }
Result<ClipInfo> clip_info_from_value(const json::Value& v) { return json::from_value<ClipInfo>(v); }
Result<ScreenshotInfo> screenshot_info_from_value(const json::Value& v) {
  return json::from_value<ScreenshotInfo>(v);
}
Result<MediaInfo> media_info_from_value(const json::Value& v) { return json::from_value<MediaInfo>(v); }

Result<std::vector<ClipMarker>> clip_markers_from_value(const json::Value& v) {
  return json::from_value<std::vector<ClipMarker>>(v);
}

Result<std::vector<ClipMarker>> clip_markers_from_json(std::string_view text) {
  return json::from_text<std::vector<ClipMarker>>(text);
}

void serialize_clip_marker(const ClipMarker& marker, std::string& out) {
  json::Codec<ClipMarker>::write_text(out, marker);
}

std::string clip_markers_to_json(const std::vector<ClipMarker>& markers) {
  std::string out;
  out.push_back('[');
  for (std::size_t i = 0; i < markers.size(); ++i) {
    if (i) out.push_back(',');
    serialize_clip_marker(markers[i], out);
  }
  out.push_back(']');
  return out;
}

Result<json::Value> probe_params_to_value(const ProbeParams& params) { return json::to_value(params); }
Result<json::Value> thumbnail_params_to_value(const ThumbnailParams& params) { return json::to_value(params); }
Result<json::Value> trim_params_to_value(const TrimParams& params) { return json::to_value(params); }

std::string_view clip_trigger_text(ClipTrigger trigger) { return json::Codec<ClipTrigger>::text_of(trigger); }

}  // namespace talvo::rpc
