// Feeds arbitrary bytes to the recorder line codec: routing, message decoding,
// the wire records on whatever params or result decoded, the markers text and
// the line splitter. Whatever reads must write back to something that reads
// the same; nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/rpc/clip.hpp"
#include "protocol/rpc/events.hpp"
#include "protocol/rpc/framing.hpp"
#include "protocol/rpc/handshake.hpp"
#include "protocol/rpc/message.hpp"
#include "protocol/rpc/routing.hpp"

using namespace talvo;

// A refusal by the first read or by the writer is fine. Once a text has been written, though, it
// must parse and be accepted by the same reader. The two records are not compared, so a changed
// value would pass unnoticed here.
template <class T>
void roundtrip(Result<T> (*read)(const json::Value&), const json::Value& v) {
  auto r = read(v);
  if (!r) return;
  auto text = json::to_text(*r);
  if (!text) return;
  auto again = json::parse(*text);
  if (!again) abort();
  auto back = read(*again);
  if (!back) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto route = rpc::classify_line(text);
  (void)route;
  auto m = rpc::parse_message(text);
  if (m) {
    if (auto* req = std::get_if<rpc::Request>(&*m)) {
      auto line = rpc::encode_request_line(*req);
      if (line) {
        // The last byte of the encoded line is its terminator, which is cut off because
        // parse_message takes the line's content alone.
        auto back = rpc::parse_message(std::string_view(*line).substr(0, line->size() - 1));
        if (!back || !(std::get<rpc::Request>(*back) == *req)) abort();
      }
    }
    // Points into m, so it may be used only inside this block. It stays null for requests and for
    // responses without a result.
    const json::Value* p = nullptr;
    if (auto* n = std::get_if<rpc::Notification>(&*m)) p = &n->params;
    if (auto* r = std::get_if<rpc::Response>(&*m); r && r->result) p = &*r->result;
    if (p) {
      // The same value goes to each reader whatever the method was; a reader that refuses it
      // simply returns early.
      roundtrip(rpc::clip_info_from_value, *p);
      roundtrip(rpc::state_event_from_value, *p);
      roundtrip(rpc::perf_sample_from_value, *p);
      roundtrip(rpc::capabilities_from_value, *p);
      roundtrip(rpc::warning_from_value, *p);
      roundtrip(rpc::media_info_from_value, *p);
      roundtrip(rpc::screenshot_info_from_value, *p);
    }
  }
  auto markers = rpc::clip_markers_from_json(text);
  if (markers) {
    auto again = rpc::clip_markers_from_json(rpc::clip_markers_to_json(*markers));
    if (!again || !(*again == *markers)) abort();
  }
  rpc::LineSplitter s;
  s.feed(text);
  // Drains the complete lines first, so that finish deals with what is left after the last one.
  while (s.next_line()) {
  }
  (void)s.finish();
  return 0;
}
