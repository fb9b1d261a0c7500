#include "protocol/rpc/clip.hpp"

#include <cstring>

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

namespace {

// Reads the written form of one part at `p`, moving past it; false when the
// text is not that form.
class WrittenMarkers {
 public:
  explicit WrittenMarkers(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool all() {
    if (!literal("[")) return false;
    if (literal("]")) return p_ == end_;
    for (;;) {
      if (!marker()) return false;
      if (literal("]")) return p_ == end_;
      if (!literal(",")) return false;
    }
  }

 private:
  template <std::size_t N>
  bool literal(const char (&text)[N]) {
    constexpr std::size_t n = N - 1;
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, text, n) != 0) return false;
    p_ += n;
    return true;
  }

  bool marker() {
    return literal("{\"kind\":") && string() && literal(",\"label\":") && string() && literal(",\"offsetMs\":") &&
           number() && literal("}");
  }

  // A string as json::write_string writes it: '"' and '\\' escaped, the
  // characters below U+0020 as \b \t \n \f \r or else \u00xx in lower
  // case, nothing else escaped, and well-formed UTF-8.
  bool string() {
    if (!literal("\"")) return false;
    const char* run = p_;
    unsigned seen = 0;  // the bytes ORed: 0x80 set when any is not ASCII
    for (;;) {
      // Labels and kinds are short: byte by byte, no call per text.
      while (p_ != end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' && *p_ != '\\')
        seen |= static_cast<unsigned char>(*p_++);
      if (p_ == end_) return false;
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c != '\\') return false;  // a character below U+0020 is never written bare
      if (end_ - p_ < 2) return false;
      char e = p_[1];
      if (e == '"' || e == '\\' || e == 'b' || e == 't' || e == 'n' || e == 'f' || e == 'r') {
        p_ += 2;
        continue;
      }
      if (e != 'u' || end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0') return false;
      int hi = hex_digit(p_[4]), lo = hex_digit(p_[5]);
      if (hi < 0 || hi > 1 || lo < 0) return false;
      int code = hi * 16 + lo;
      if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
      p_ += 6;
    }
    // Escapes are ASCII, so the text between the quotes is well-formed
    // exactly when its raw bytes are.
    if ((seen & 0x80u) != 0 && !json::is_valid_utf8(std::string_view(run, static_cast<std::size_t>(p_ - run))))
      return false;
    ++p_;
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is not how it is written
  }

  // An unsigned 64-bit number as written: no sign, no leading zero, no
  // fraction or exponent, and in range.
  bool number() {
    const char* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    std::size_t n = static_cast<std::size_t>(p_ - start);
    if (n == 0 || n > 20 || (n > 1 && *start == '0')) return false;
    return n < 20 || std::string_view(start, n) <= "18446744073709551615";
  }

  const char* p_;
  const char* end_;
};

}  // namespace

bool is_markers_text_as_written(std::string_view text) { return WrittenMarkers(text).all(); }

Result<json::Value> probe_params_to_value(const ProbeParams& params) { return json::to_value(params); }
Result<json::Value> thumbnail_params_to_value(const ThumbnailParams& params) { return json::to_value(params); }
Result<json::Value> trim_params_to_value(const TrimParams& params) { return json::to_value(params); }

std::string_view clip_trigger_text(ClipTrigger trigger) { return json::Codec<ClipTrigger>::text_of(trigger); }

}  // namespace talvo::rpc
