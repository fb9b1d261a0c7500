// Throughput of the recorder line codec: 100,000 clipSaved notification lines
// decoded (line to message, and on to the ClipInfo the library stores), and
// 100,000 request lines encoded. items_per_second is lines per second.
// Run: build/bench/rpc_bench
#include <benchmark/benchmark.h>

#include <string>
#include <variant>
#include <vector>

#include "protocol/json/value.hpp"
#include "protocol/rpc/clip.hpp"
#include "protocol/rpc/handshake.hpp"
#include "protocol/rpc/message.hpp"

namespace {

constexpr int kLines = 100000;

// Built at the first call and then shared by both decoding benchmarks, which call it before their
// timed loops, so building the text is not measured.
const std::vector<std::string>& clip_saved_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    out.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
      // The suffix runs from 100000 to 199999, always six digits, so every id is unique and 18
      // characters long.
      std::string id = "0190f3a1b2c3" + std::to_string(100000 + i);
      // In these raw strings a double backslash stays two characters, which JSON reads as one, so
      // the decoder has real escapes to undo. The numbers vary with i: the pid cycles through 4000
      // to 4299 and the last marker's offset through 15000 to 19999. The largest size, 52428800 +
      // 99999 * 17 = 54128783, still fits an int.
      out.push_back(
          R"({"jsonrpc":"2.0","method":"clipSaved","params":{"id":")" + id +
          R"(","path":"C:\\Users\\ana\\Videos\\TALVO Clips\\Counter-Strike 2\\clip_)" + id +
          R"(.mp4","thumbnailPath":"C:\\Users\\ana\\AppData\\Roaming\\talvo\\thumbnails\\)" + id +
          R"(.jpg","createdAt":)" + std::to_string(1734390000000LL + i) +
          R"(,"durationMs":30000,"width":1920,"height":1080,"fps":60.0,"sizeBytes":)" +
          std::to_string(52428800 + i * 17) +
          R"(,"videoCodec":"h264","audioTracks":2,"game":{"id":"cs2","name":"Counter-Strike 2","exe":"cs2.exe","pid":)" +
          std::to_string(4000 + i % 300) +
          R"(},"trigger":"hotkey","markers":[{"kind":"kill","label":"Headshot","offsetMs":12000},)"
          R"({"kind":"kill","label":"Doble","offsetMs":)" +
          std::to_string(15000 + i % 5000) + R"(}]}})");
    }
    return out;
  }();
  return lines;
}

// Measures the first stage alone; the time BM_DecodeClipSavedLinesToClipInfo takes beyond this is
// the cost of turning params into a ClipInfo.
void BM_ParseClipSavedLines(benchmark::State& state) {
  const auto& lines = clip_saved_lines();
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto m = talvo::rpc::parse_message(line);
      // Makes the compiler treat the result as used, so the parse cannot be optimised away.
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_DecodeClipSavedLinesToClipInfo(benchmark::State& state) {
  const auto& lines = clip_saved_lines();
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto m = talvo::rpc::parse_message(line);
      // The lines carry a method and no top-level id, which makes them notifications in JSON-RPC.
      // std::get would throw if parse_message returned another alternative, so lines added above
      // must keep that shape.
      auto clip = talvo::rpc::clip_info_from_value(std::get<talvo::rpc::Notification>(*m).params);
      benchmark::DoNotOptimize(clip);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

// The params are built once before the timed loop, so only the encoding of finished values is
// measured.
void BM_EncodeRequestLines(benchmark::State& state) {
  // The mix a session sends: media requests with params, steering requests
  // with small params, and requests without params.
  const auto thumb = talvo::rpc::thumbnail_params_to_value(
                         {"C:\\Users\\ana\\Videos\\TALVO Clips\\clip.mp4",
                          "C:\\Users\\ana\\AppData\\Roaming\\talvo\\thumbnails\\clip.jpg", 1500, 480})
                         .value();
  const auto hello = talvo::rpc::hello_params_to_value({"0123456789abcdef0123456789abcdef", 1});
  const auto save = talvo::rpc::save_clip_params_to_value({});
  const talvo::json::Value none;
  for (auto _ : state) {
    for (int i = 0; i < kLines; ++i) {
      // A pointer, so choosing the params copies no value. Every branch below must set it, as it
      // is dereferenced right after the switch.
      const talvo::json::Value* params = nullptr;
      std::string_view method;
      // Each of the four shapes gets a quarter of the lines, 25,000 per iteration.
      switch (i % 4) {
        case 0: method = "media.thumbnail"; params = &thumb; break;
        case 1: method = "hello"; params = &hello; break;
        case 2: method = "saveClip"; params = &save; break;
        default: method = "getCapabilities"; params = &none; break;
      }
      // Ids run from 1 to 100000, so their length in the line varies from one digit to six.
      auto line = talvo::rpc::encode_request_line(static_cast<uint64_t>(i) + 1, method, *params);
      benchmark::DoNotOptimize(line);
    }
  }
  // One iteration encodes kLines lines; without this factor the rate would count whole batches.
  state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

BENCHMARK(BM_ParseClipSavedLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeClipSavedLinesToClipInfo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRequestLines)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
