// Handshake and capability records, and the params of the steering requests.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "protocol/json/reader.hpp"
#include "protocol/json/record.hpp"
#include "protocol/json/writer.hpp"
#include "protocol/rpc/handshake.hpp"

namespace talvo::rpc {
namespace {

// Pins how the handshake records are read from JSON and written back, down to the exact error
// text. Each table row is parsed, handed to the reader picked by its record name, and reduced by
// outcome to one string, so a success and a failure are compared in the same way. The later checks
// look at single fields, send a filled record through text and through a value tree, and fix the
// JSON of the steering params.
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? std::string("<read>") : r.error().to_string();
}

constexpr const char* kRead = "<read>";

struct Case {
  // Has to be a key of the readers map in run_cases: map::at throws std::out_of_range for any
  // other name.
  std::string record;
  std::string json;
  std::string outcome;
};

// ASSERT_TRUE returns from this function alone, so a row whose JSON does not parse ends the table
// while the calling test goes on.
void run_cases(const std::vector<Case>& cases) {
  using Reader = std::function<std::string(const json::Value&)>;
  // The record readers return different Result types; each lambda passes its result through
  // outcome, which lets one map hold them all under a single signature.
  const std::map<std::string, Reader> readers = {
      {"HelloResult", [](const json::Value& v) { return outcome(hello_result_from_value(v)); }},
      {"Capabilities", [](const json::Value& v) { return outcome(capabilities_from_value(v)); }},
      {"GpuInfo", [](const json::Value& v) { return outcome(gpu_info_from_value(v)); }},
      {"DisplayInfo", [](const json::Value& v) { return outcome(display_info_from_value(v)); }},
      {"AudioDevice", [](const json::Value& v) { return outcome(audio_device_from_value(v)); }},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(readers.at(c.record)(*v), c.outcome) << c.record << " " << c.json;
  }
}

// Builds a Capabilities object around the parts a row wants to vary. displays is bare array text,
// while inputs is a whole member with its leading comma, so a row can drop audioInputs altogether.
// One output is positional and the other keyed, so a row that reads has covered both forms.
std::string caps(const std::string& displays, const std::string& inputs = R"(,"audioInputs":[])") {
  return R"({"gpus":[{"name":"RTX","luid":5000000000,"encoders":["h264_nvenc","hevc_nvenc"]}],"displays":)" +
         displays + R"(,"audioOutputs":[["out1","Altavoces",true],{"id":"out2","name":"HDMI","isDefault":true}])" +
         inputs + R"(,"osBuild":22631})";
}

TEST(HandshakeRecords, Reading) {
  const std::string display = R"({"id":"\\\\.\\DISPLAY1","name":"Main","width":2560,"height":1440,"refreshHz":165,"primary":true})";
  // Arrays are read by position: too few elements reports the length found and the count expected,
  // while one too many reports that fewer were expected. An undeclared member such as channels is
  // ignored. A protocolVersion of 2 reads as well as 1: the reader checks type and range, not
  // whether the version is supported.
  run_cases({
      {"HelloResult", R"({"recorderVersion":"0.9.1","protocolVersion":1})", kRead},
      {"HelloResult", R"({"recorderVersion":"0.9.1","protocolVersion":2})", kRead},
      {"HelloResult", R"({"protocolVersion":1})", "missing field `recorderVersion`"},
      {"HelloResult", R"({"recorderVersion":"x","protocolVersion":"1"})", R"(invalid type: string "1", expected u32)"},
      {"HelloResult", R"({"recorderVersion":"x","protocolVersion":-1})", "invalid value: integer `-1`, expected u32"},
      {"HelloResult", R"(["0.9.1",1])", kRead},
      {"HelloResult", R"(["0.9.1"])", "invalid length 1, expected struct HelloResult with 2 elements"},
      {"HelloResult", "null", "invalid type: null, expected struct HelloResult"},
      {"Capabilities", R"({"gpus":[],"displays":[],"audioOutputs":[],"audioInputs":[],"osBuild":0})", kRead},
      {"Capabilities", caps("[" + display + "]"), kRead},
      {"Capabilities", caps(R"([["d2","Side",1920,1080,60,false]])"), kRead},
      {"Capabilities", caps(R"([{"id":"d","name":"n","width":1,"height":1,"refreshHz":59.94,"primary":false}])"),
       "invalid type: floating point `59.94`, expected u32"},
      {"Capabilities", caps(R"([["d2","Side",1920,1080,60]])"),
       "invalid length 5, expected struct DisplayInfo with 6 elements"},
      {"Capabilities", caps("[]", ""), "missing field `audioInputs`"},
      {"Capabilities", caps("[]", R"(,"audioInputs":null)"), "invalid type: null, expected a sequence"},
      {"Capabilities", caps("[]", R"(,"audioInputs":[{"id":"m","name":"Mic"}])"), "missing field `isDefault`"},
      {"Capabilities", caps("[]", R"(,"audioInputs":[["m","Mic",1]])"), "invalid type: integer `1`, expected a boolean"},
      {"Capabilities", R"([[],[],[],[],10])", kRead},
      {"Capabilities", R"([[],[],[],[]])", "invalid length 4, expected struct Capabilities with 5 elements"},
      {"Capabilities", "[]", "invalid length 0, expected struct Capabilities with 5 elements"},
      {"GpuInfo", R"({"name":"A","luid":18446744073709551615,"encoders":[]})", kRead},
      {"GpuInfo", R"({"name":"A","luid":1,"encoders":["x",1]})", "invalid type: integer `1`, expected a string"},
      {"GpuInfo", R"({"name":"A","luid":1,"encoders":"x"})", R"(invalid type: string "x", expected a sequence)"},
      {"GpuInfo", R"(["A",1,[]])", kRead},
      {"DisplayInfo", display, kRead},
      {"DisplayInfo", R"({"id":"d","name":"n","width":1,"height":1,"refreshHz":60,"primary":null})",
       "invalid type: null, expected a boolean"},
      {"AudioDevice", R"({"id":"a","name":"b","isDefault":false,"channels":2})", kRead},
      {"AudioDevice", R"(["a","b",false,1])", "invalid length 4, expected fewer elements in array"},
      {"AudioDevice", "7", "invalid type: integer `7`, expected struct AudioDevice"},
  });

  auto c = capabilities_from_value(*json::parse(caps("[" + display + "]")));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->gpus.size(), 1u);
  // Above the 32-bit maximum of 4294967295: a luid cut to 32 bits would come out as 705032704.
  EXPECT_EQ(c->gpus[0].luid, 5000000000u);
  EXPECT_EQ(c->gpus[0].encoders, (std::vector<std::string>{"h264_nvenc", "hevc_nvenc"}));
  // The raw literal holds JSON escapes, so reading halves each run of backslashes: four become two
  // and two become one.
  EXPECT_EQ(c->displays[0].id, R"(\\.\DISPLAY1)");
  EXPECT_EQ(c->displays[0].refresh_hz, 165u);
  // Several defaults are taken as they come.
  EXPECT_TRUE(c->audio_outputs[0].is_default && c->audio_outputs[1].is_default);
  EXPECT_EQ(c->os_build, 22631u);

  auto hello = hello_result_from_value(*json::parse(R"({"recorderVersion":"0.9.1","protocolVersion":2,"x":1})"));
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello, (HelloResult{"0.9.1", 2}));
}

// The expected text follows the record's own order, starting with gpus; sorting by key would put
// audioInputs first. Empty lists must be written as [], since an absent audioInputs, for one,
// fails to read.
TEST(HandshakeRecords, CapabilitiesWrittenInTableOrder) {
  Capabilities empty;
  EXPECT_EQ(json::to_text(empty).value(), R"({"gpus":[],"displays":[],"audioOutputs":[],"audioInputs":[],"osBuild":0})");

  Capabilities full;
  full.gpus = {{"Radeon \"RX\"", 4294967296ull, {"h264_amf"}}};
  full.displays = {{"d1", "Pantalla", 1920, 1080, 144, true}};
  full.audio_outputs = {{"o", "Auriculares", true}};
  full.audio_inputs = {{"i", "Micrófono", false}};
  full.os_build = 19045;
  const std::string text = json::to_text(full).value();
  EXPECT_EQ(text,
            R"({"gpus":[{"name":"Radeon \"RX\"","luid":4294967296,"encoders":["h264_amf"]}],)"
            R"("displays":[{"id":"d1","name":"Pantalla","width":1920,"height":1080,"refreshHz":144,"primary":true}],)"
            R"("audioOutputs":[{"id":"o","name":"Auriculares","isDefault":true}],)"
            R"("audioInputs":[{"id":"i","name":"Micrófono","isDefault":false}],"osBuild":19045})");
  EXPECT_EQ(capabilities_from_value(*json::parse(text)).value(), full);
  EXPECT_EQ(capabilities_from_value(json::to_value(full).value()).value(), full);
}

// These records go through a value whose text comes out in key order, so protocolVersion precedes
// token although token is given first.
TEST(SteeringParams, AlwaysCarryEveryMember) {
  EXPECT_EQ(json::to_string(hello_params_to_value({"ab12", kProtocolVersion})),
            R"({"protocolVersion":1,"token":"ab12"})");
  EXPECT_EQ(json::to_string(set_recording_params_to_value({false})), R"({"enabled":false})");
  EXPECT_EQ(json::to_string(set_session_params_to_value({true})), R"({"active":true})");
  // With no seconds given the member stays in the text as null. The check after it uses
  // 4294967295, the largest 32-bit unsigned value.
  EXPECT_EQ(json::to_string(save_clip_params_to_value({})), R"({"seconds":null})");
  EXPECT_EQ(json::to_string(save_clip_params_to_value({4294967295u})), R"({"seconds":4294967295})");
}

}  // namespace
}  // namespace talvo::rpc
