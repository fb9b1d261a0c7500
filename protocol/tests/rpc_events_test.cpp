// The records of the recorder's condition notifications: what reads, what
// fails with which text, and the exact written form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <vector>
#include <string>

#include "protocol/json/reader.hpp"
#include "protocol/json/record.hpp"
#include "protocol/json/writer.hpp"
#include "protocol/rpc/events.hpp"
#include "protocol/rpc/message.hpp"

namespace talvo::rpc {
namespace {

// "<read>" when the record reads, else its failure text.
template <class T>
std::string outcome(const Result<T>& r) {
  // The success text must match kRead, which the tables use.
  return r ? std::string("<read>") : r.error().to_string();
}

using Reader = std::function<std::string(const json::Value&)>;

// Turns a record reader into the common Reader type. T is deduced from the function passed in, so
// the map below needs only the function's name. The pointer is captured by value and stays usable
// after this call returns.
template <class T>
Reader reader(Result<T> (*read)(const json::Value&)) {
  return [read](const json::Value& v) { return outcome(read(v)); };
}

// A row of the tables: which record to read, from what JSON, and with what result.
struct Case {
  // A key of the map in run_cases; an unlisted name makes the lookup throw.
  std::string record;
  std::string json;
  // kRead, or the failure text in full, so a change of wording fails the row.
  std::string outcome;
};

// Shared by the tables of this file. Each row is parsed first and then read, which keeps syntax
// errors apart from the record failures under test.
void run_cases(const std::vector<Case>& cases) {
  const std::map<std::string, Reader> readers = {
      {"Failure", reader(failure_from_value)},         {"Warning", reader(warning_from_value)},
      {"PerfSample", reader(perf_sample_from_value)},  {"StateEvent", reader(state_event_from_value)},
      {"SessionStatus", reader(session_status_from_value)}, {"GameRef", reader(game_ref_from_value)},
      {"GameEvent", reader(game_event_from_value)},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.json);
    // Leaves run_cases at the first row that is not valid JSON, so the rows after it go unchecked
    // until it is corrected.
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(readers.at(c.record)(*v), c.outcome) << c.record << " " << c.json;
  }
}

// Must equal what outcome returns for a record that reads.
constexpr const char* kRead = "<read>";
// A complete GameRef in keyed form, to be placed inside larger JSON texts.
constexpr const char* kGame = R"({"id":"g","name":"G","exe":"g.exe","pid":1})";

// Failure has a single string member, which makes it the plainest record for the rules the others
// share.
TEST(EventRecords, FailureAndTheCommonRules) {
  // Unknown members are skipped however deeply nested, and keys are case-sensitive, so "Reason"
  // leaves reason missing. A member given as null is an invalid type and not a missing field. The
  // array form needs exactly one element. Other kinds of JSON are refused with their kind named,
  // and scalars with their value too.
  run_cases({
      {"Failure", R"({"reason":"disco lleno"})", kRead},
      {"Failure", R"({"reason":"r","extra":{"a":[1,{"b":null}]},"more":[[]]})", kRead},
      {"Failure", R"({"Reason":"x"})", "missing field `reason`"},
      {"Failure", "{}", "missing field `reason`"},
      {"Failure", R"({"reason":null})", "invalid type: null, expected a string"},
      {"Failure", R"({"reason":5})", "invalid type: integer `5`, expected a string"},
      {"Failure", R"({"reason":true})", "invalid type: boolean `true`, expected a string"},
      {"Failure", R"({"reason":[]})", "invalid type: sequence, expected a string"},
      {"Failure", R"(["only"])", kRead},
      {"Failure", "[]", "invalid length 0, expected struct Failure with 1 element"},
      {"Failure", R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
      {"Failure", "5", "invalid type: integer `5`, expected struct Failure"},
      {"Failure", "null", "invalid type: null, expected struct Failure"},
      {"Failure", R"("why")", R"(invalid type: string "why", expected struct Failure)"},
      {"Failure", "1.5", "invalid type: floating point `1.5`, expected struct Failure"},
      {"Failure", "false", "invalid type: boolean `false`, expected struct Failure"},
  });
}

TEST(EventRecords, WarningKindAsStringOrSingleKeyMap) {
  // Expected for both ways of writing the kind, as a bare string and as the key of a map.
  const char* unknown =
      "unknown variant `DiskLow`, expected one of `encoderFallback`, `captureStuck`, `blackFrames`, "
      "`accessDenied`, `diskLow`, `audioDevice`, `settings`";
  // The kind may be a string or a map with one key, whose value must be null because the kinds
  // carry no data. The key is looked up as the string would be, so "DiskLow" fails alike in both
  // forms. An empty map and a map of two keys get the same failure, since neither has a single
  // key.
  run_cases({
      {"Warning", R"({"kind":"diskLow","message":"m"})", kRead},
      {"Warning", R"({"kind":"DiskLow","message":"m"})", unknown},
      {"Warning", R"({"kind":{"diskLow":null},"message":"m"})", kRead},
      {"Warning", R"({"kind":{"diskLow":1},"message":"m"})", "invalid type: integer `1`, expected unit"},
      {"Warning", R"({"kind":{"DiskLow":null},"message":"m"})", unknown},
      {"Warning", R"({"kind":{},"message":"m"})", "invalid value: map, expected map with a single key"},
      {"Warning", R"({"kind":{"diskLow":null,"settings":null},"message":"m"})",
       "invalid value: map, expected map with a single key"},
      {"Warning", R"({"kind":3,"message":"m"})", "invalid type: integer `3`, expected string or map"},
      {"Warning", R"({"kind":null,"message":"m"})", "invalid type: null, expected string or map"},
      {"Warning", R"({"kind":["diskLow"],"message":"m"})", "invalid type: sequence, expected string or map"},
      // Members are met in key order, not text order: kind's fault is found first.
      {"Warning", R"({"message":1,"kind":"nope"})",
       "unknown variant `nope`, expected one of `encoderFallback`, `captureStuck`, `blackFrames`, "
       "`accessDenied`, `diskLow`, `audioDevice`, `settings`"},
      {"Warning", R"({"message":"m"})", "missing field `kind`"},
      {"Warning", R"(["settings","m"])", kRead},
  });
  // Lined up with texts by index: a new kind needs its entry at the same place in both, and in the
  // list of the unknown-variant message.
  const WarningKind kinds[] = {WarningKind::EncoderFallback, WarningKind::CaptureStuck, WarningKind::BlackFrames,
                               WarningKind::AccessDenied,    WarningKind::DiskLow,      WarningKind::AudioDevice,
                               WarningKind::Settings};
  const char* texts[] = {"encoderFallback", "captureStuck", "blackFrames", "accessDenied",
                         "diskLow",         "audioDevice",  "settings"};
  // The bound follows kinds, so texts must have at least as many entries.
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(warning_kind_text(kinds[i]), texts[i]);
    // Built as an object directly, without the parser, and read back, so the text written for each
    // kind is also the one accepted for it.
    auto w = warning_from_value(json::Object{{"kind", texts[i]}, {"message", "x"}});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->kind, kinds[i]);
  }
}

TEST(EventRecords, NumbersByKind) {
  // A valid sample in which only droppedFrames varies, the one integer among floating point
  // fields. The argument is pasted in as raw JSON, so a string must bring its own quotes.
  auto perf = [](const char* dropped) {
    return std::string(R"({"captureFps":60,"encodeFps":59.5,"encodeLatencyMs":4.25,"droppedFrames":)") + dropped +
           R"(,"bufferMb":120,"bufferSeconds":30})";
  };
  std::vector<Case> cases;
  // Takes its strings by value and moves them into the row, since some rows are built at run time.
  auto add = [&](std::string record, std::string json, std::string result) {
    cases.push_back({std::move(record), std::move(json), std::move(result)});
  };
  add("PerfSample", perf("0"), kRead);
  // The largest u64 must be read as an integer, without passing through a double.
  add("PerfSample", perf("18446744073709551615"), kRead);
  add("PerfSample", perf("1.5"), "invalid type: floating point `1.5`, expected u64");
  // A negative integer is of the right kind but out of range, hence "invalid value" where a
  // fraction gives "invalid type".
  add("PerfSample", perf("-1"), "invalid value: integer `-1`, expected u64");
  add("PerfSample", perf("3.0"), "invalid type: floating point `3.0`, expected u64");
  // The exponent alone makes this a floating point number, though it is whole. The message shows
  // the value in the writer's form, 1000.0, and not as it was typed.
  add("PerfSample", perf("1e3"), "invalid type: floating point `1000.0`, expected u64");
  // An integer cannot keep the sign of minus zero, so the parser yields a double and the u64 field
  // refuses it.
  add("PerfSample", perf("-0"), "invalid type: floating point `-0.0`, expected u64");
  // One above the largest u64. It fits no integer type, so it is parsed as a double, and the
  // failure is about the type and shows the rounded value.
  add("PerfSample", perf("18446744073709551616"), "invalid type: floating point `1.8446744073709552e19`, expected u64");
  add("PerfSample", perf(R"("7")"), R"(invalid type: string "7", expected u64)");
  add("PerfSample", R"({"captureFps":"60","encodeFps":1,"encodeLatencyMs":1,"droppedFrames":1,"bufferMb":1,"bufferSeconds":1})",
      R"(invalid type: string "60", expected f64)");
  add("PerfSample", R"({"captureFps":null,"encodeFps":1,"encodeLatencyMs":1,"droppedFrames":1,"bufferMb":1,"bufferSeconds":1})",
      "invalid type: null, expected f64");
  add("GameRef", R"({"id":"g","name":"G","exe":"g.exe","pid":4294967295})", kRead);
  // 2^32, one above the pid accepted in the row before.
  add("GameRef", R"({"id":"g","name":"G","exe":"g.exe","pid":4294967296})",
      "invalid value: integer `4294967296`, expected u32");
  add("GameRef", R"({"id":"g","name":"G","exe":"g.exe","pid":-1})", "invalid value: integer `-1`, expected u32");
  add("SessionStatus", R"({"startedAt":-1,"auto":true,"bytes":0,"part":1})", kRead);
  add("SessionStatus", R"({"startedAt":-9223372036854775808,"auto":true,"bytes":0,"part":1})", kRead);
  // 2^63 is too large for an i64 but still fits a u64, so it stays an integer and fails on its
  // range. The next row goes one below the smallest i64, fits neither type, becomes a double and
  // fails on its type.
  add("SessionStatus", R"({"startedAt":9223372036854775808,"auto":true,"bytes":0,"part":1})",
      "invalid value: integer `9223372036854775808`, expected i64");
  add("SessionStatus", R"({"startedAt":-9223372036854775809,"auto":true,"bytes":0,"part":1})",
      "invalid type: floating point `-9.223372036854776e18`, expected i64");
  // Numbers are not taken as truth values, not even 1.
  add("SessionStatus", R"({"startedAt":1,"auto":1,"bytes":0,"part":1})", "invalid type: integer `1`, expected a boolean");
  add("SessionStatus", R"({"startedAt":1,"auto":null,"bytes":0,"part":1})", "invalid type: null, expected a boolean");
  // The time is signed, so a negative one reads.
  add("GameEvent", R"({"gameId":"cs2","kind":"kill","label":"x","at":-5})", kRead);
  add("GameEvent", R"({"gameId":"cs2","kind":"kill","label":"x","at":1.0})",
      "invalid type: floating point `1.0`, expected i64");
  run_cases(cases);

  // Integers are accepted for the floating point fields: 60 and 120 become doubles and are written
  // back as 60.0 and 120.0, while droppedFrames stays 7.
  auto sample = perf_sample_from_value(*json::parse(perf("7")));
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->capture_fps, 60.0);
  EXPECT_EQ(sample->encode_latency_ms, 4.25);
  EXPECT_EQ(sample->dropped_frames, 7u);
  EXPECT_EQ(json::to_text(*sample).value(),
            R"({"captureFps":60.0,"encodeFps":59.5,"encodeLatencyMs":4.25,"droppedFrames":7,"bufferMb":120.0,"bufferSeconds":30.0})");
}

// StateEvent mixes a required member, optional ones and one with a default, and each behaves
// differently when absent or null.
TEST(EventRecords, StateEventPresenceAndPositions) {
  std::string game = kGame;
  // A session as an array: startedAt, auto, game, path, bytes and part, in that order.
  std::string session6 = R"([5,false,null,"/r/s.mp4",10,2])";
  // An absent softwareEncoder takes its default, but null is refused; the optional members accept
  // null. In the array form the last element, session, may be left out, while message may not. The
  // reported length is the index of the first required element that is missing: with three
  // elements softwareEncoder falls back to its default and message, at index 4, is missing, so
  // three and four elements both give "invalid length 4". Members of an object are met in key
  // order, so the fault in "at" comes before the one in "label".
  run_cases({
      {"StateEvent", R"({"state":"recording"})", kRead},
      {"StateEvent", R"({"state":"recording","softwareEncoder":null})", "invalid type: null, expected a boolean"},
      {"StateEvent", R"({"state":"idle","game":null,"encoder":null,"message":null,"session":null})", kRead},
      {"StateEvent", R"({"state":"Idle"})",
       "unknown variant `Idle`, expected one of `starting`, `idle`, `recording`, `paused`, `error`"},
      {"StateEvent", R"({"game":{"id":"g","name":"G","exe":"g.exe"},"state":"idle"})", "missing field `pid`"},
      {"StateEvent", R"({"state":"idle","game":5})", "invalid type: integer `5`, expected struct GameRef"},
      {"StateEvent", R"({"state":"idle","session":)" + session6 + "}", kRead},
      {"StateEvent", R"({"state":"idle","session":[5,false,null,"/r/s.mp4",10]})",
       "invalid length 5, expected struct SessionStatus with 6 elements"},
      {"StateEvent", R"({"state":"idle","session":{"startedAt":1,"auto":false,"bytes":0,"part":1,"path":7}})",
       "invalid type: integer `7`, expected path string"},
      {"StateEvent", R"(["recording",)" + game + R"(,"nvenc",true,null])", kRead},
      {"StateEvent", R"(["recording",)" + game + R"(,"nvenc",true,null,null])", kRead},
      {"StateEvent", R"(["recording",)" + game + R"(,"nvenc",true,null,)" + session6 + "]", kRead},
      {"StateEvent", R"(["recording",null,null])", "invalid length 4, expected struct StateEvent with 6 elements"},
      {"StateEvent", R"(["recording",null,null,false])",
       "invalid length 4, expected struct StateEvent with 6 elements"},
      {"StateEvent", R"(["recording",null,null,null,null])", "invalid type: null, expected a boolean"},
      {"StateEvent", R"(["recording",null,null,false,null,null,1])",
       "invalid length 7, expected fewer elements in array"},
      {"StateEvent", "[]", "invalid length 0, expected struct StateEvent with 6 elements"},
      {"SessionStatus", R"({"startedAt":1,"auto":false,"bytes":2,"part":3})", kRead},
      {"SessionStatus", R"({"startedAt":1,"auto":false,"bytes":2})", "missing field `part`"},
      {"SessionStatus", R"({"part":1})", "missing field `startedAt`"},
      {"GameEvent", R"({"label":5,"at":"x"})", R"(invalid type: string "x", expected i64)"},
      {"GameEvent", "{}", "missing field `gameId`"},
      {"GameEvent", R"(["g","k","l",1])", kRead},
      {"GameEvent", R"(["g","k","l"])", "invalid length 3, expected struct GameEvent with 4 elements"},
      {"GameRef", R"({"ID":"g","name":"G","exe":"g.exe","pid":1})", "missing field `id`"},
  });

  // With only the state given, the optionals must be empty and the flag false.
  auto only = state_event_from_value(*json::parse(R"({"state":"recording"})"));
  ASSERT_TRUE(only);
  EXPECT_EQ(only->state, RecorderState::Recording);
  EXPECT_FALSE(only->game || only->encoder || only->message || only->session);
  EXPECT_FALSE(only->software_encoder);

  // All six positions filled, with one nested record keyed and the other as an array, to show that
  // the two forms can be mixed.
  auto full = state_event_from_value(*json::parse(R"(["recording",)" + game + R"(,"nvenc",true,"m",)" + session6 + "]"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->game->pid, 1u);
  EXPECT_TRUE(full->software_encoder);
  EXPECT_EQ(full->session->path, std::filesystem::path("/r/s.mp4"));
  EXPECT_EQ(full->session->part, 2u);
  // The JSON key is "auto", a C++ keyword, so the field has another name.
  EXPECT_FALSE(full->session->is_auto);
}

TEST(EventRecords, WrittenFormIsDeclarationOrderWithNoneAsNull) {
  StateEvent idle;
  idle.state = RecorderState::Idle;
  // All members are written even when nothing is set: empty optionals as null and the flag as
  // false. A reader can therefore count on finding each key.
  EXPECT_EQ(json::to_text(idle).value(),
            R"({"state":"idle","game":null,"encoder":null,"softwareEncoder":false,"message":null,"session":null})");

  StateEvent busy;
  busy.state = RecorderState::Recording;
  // An empty exe is written as an empty string, unlike an absent game, which is null.
  busy.game = GameRef{"desktop", "Escritorio", "", 0};
  busy.encoder = "h264_nvenc";
  busy.software_encoder = true;
  busy.session = SessionStatus{1700000000000, true, std::nullopt, std::filesystem::path("/v/ses.mp4"), 1024, 2};
  // Nested records follow the same rules as the outer one: order of declaration, with an unset
  // game as null.
  EXPECT_EQ(json::to_text(busy).value(),
            R"({"state":"recording","game":{"id":"desktop","name":"Escritorio","exe":"","pid":0},"encoder":"h264_nvenc",)"
            R"("softwareEncoder":true,"message":null,"session":{"startedAt":1700000000000,"auto":true,"game":null,)"
            R"("path":"/v/ses.mp4","bytes":1024,"part":2}})");

  // JSON has no form for NaN or infinity, so both are written as null. The reader refuses null for
  // these fields, so such a sample does not read back. The other values check the exponent forms
  // and that minus zero keeps its sign.
  PerfSample odd{std::nan(""), INFINITY, 1.5e-7, 0, 1e16, -0.0};
  EXPECT_EQ(json::to_text(odd).value(),
            R"({"captureFps":null,"encodeFps":null,"encodeLatencyMs":1.5e-7,"droppedFrames":0,"bufferMb":1e16,"bufferSeconds":-0.0})");

  EXPECT_EQ(json::to_string(failure_to_value({"sin espacio"})), R"({"reason":"sin espacio"})");
  EXPECT_EQ(json::to_string(warning_to_value({WarningKind::Settings, "bitrate ignorado"})),
            R"({"kind":"settings","message":"bitrate ignorado"})");
  // Here "at" comes last, as declared. In a json::Value, whose keys are sorted, it would come
  // first.
  EXPECT_EQ(json::to_text(GameEvent{"cs2", "kill", "Triple \"kill\"", -3}).value(),
            R"({"gameId":"cs2","kind":"kill","label":"Triple \"kill\"","at":-3})");
  EXPECT_EQ(json::to_text(Warning{WarningKind::AudioDevice, "x"}).value(), R"({"kind":"audioDevice","message":"x"})");
}

TEST(EventRecords, WritingThenReadingGivesTheSameRecord) {
  // Carries text with a line break and quotes, numbers at their limits and a nested game inside
  // the session, so that a loss anywhere makes the records unequal.
  StateEvent e;
  e.state = RecorderState::Error;
  e.encoder = "x264";
  e.message = "línea\n\"rota\"";
  e.game = GameRef{"g", "Juego", "juego.exe", 4294967295u};
  // The largest u64 for bytes and a negative start. This session has a game but no path, the
  // reverse of the one in the test above.
  e.session = SessionStatus{-1, false, GameRef{"h", "H", "h.exe", 0}, std::nullopt, 18446744073709551615ull, 0};
  auto text = json::to_text(e).value();
  auto back = state_event_from_value(*json::parse(text));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, e);
  // The same record without going through text, so to_value must give what the parser would.
  auto via_value = state_event_from_value(json::to_value(e).value());
  ASSERT_TRUE(via_value);
  EXPECT_EQ(*via_value, e);

  // Values such as 59.94 and 0.1 have no exact binary form. Exact comparison still works because
  // the text written reads back to the same double.
  PerfSample p{59.94, 60, 0.1, 3, 256.5, 29.97};
  EXPECT_EQ(perf_sample_from_value(*json::parse(json::to_text(p).value())).value(), p);
  // The magnitude of the smallest i64 is 2^63, which an i64 cannot hold, so code that reads the
  // digits as a positive i64 and then negates would fail here.
  GameEvent g{"id", "", "", std::numeric_limits<int64_t>::min()};
  EXPECT_EQ(game_event_from_value(*json::parse(json::to_text(g).value())).value(), g);
  // An empty reason is present all the same and must not be taken for a missing field.
  Failure f{""};
  EXPECT_EQ(failure_from_value(failure_to_value(f)).value(), f);
  Warning w{WarningKind::BlackFrames, "negro"};
  EXPECT_EQ(warning_from_value(warning_to_value(w)).value(), w);
}

TEST(EventRecords, ANotificationWithoutParamsFailsEveryRecord) {
  // Leaving out params is allowed in the message itself. The codec then gives a null value, and
  // the refusal comes from the record reader.
  auto m = parse_message(R"({"jsonrpc":"2.0","method":"warning"})");
  ASSERT_TRUE(m);
  // Refers into m, so m has to live as long as the checks below.
  const auto& params = std::get<Notification>(*m).params;
  EXPECT_EQ(outcome(warning_from_value(params)), "invalid type: null, expected struct Warning");
  // Even StateEvent, most of whose members may be absent, needs an object or array to start from.
  EXPECT_EQ(outcome(state_event_from_value(params)), "invalid type: null, expected struct StateEvent");
  EXPECT_EQ(outcome(perf_sample_from_value(params)), "invalid type: null, expected struct PerfSample");
  EXPECT_EQ(outcome(game_event_from_value(params)), "invalid type: null, expected struct GameEvent");
}

}  // namespace
}  // namespace talvo::rpc
