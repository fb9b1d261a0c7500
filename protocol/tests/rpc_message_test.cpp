// The line codec: which shape a received line is read as, the exact failure
// texts, and the exact bytes of a request line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "protocol/json/reader.hpp"
#include "protocol/json/writer.hpp"
#include "protocol/rpc/clip.hpp"
#include "protocol/rpc/handshake.hpp"
#include "protocol/rpc/message.hpp"

namespace talvo::rpc {
namespace {

// Checks that a received line becomes a request, response or notification, or fails with a fixed
// text, and that encoded lines have the exact bytes expected. Shape's first three values must keep
// the order of the alternatives in Message, because shape_of casts the variant index straight to
// Shape. The parsing tests cover shape choice, version, ids, error members, repeats, syntax errors
// and trailing bytes. The encoding tests cover null params, key order, numbers and escaping, and
// some of them feed the written lines back to parse_message.
enum class Shape { Request, Response, Notification, Invalid };

Shape shape_of(const Result<Message>& m) {
  if (!m) return Shape::Invalid;
  // Index 0 is Request, 1 Response and 2 Notification. Invalid takes 3, so a fourth alternative in
  // Message would be mistaken for it unless Shape grows first.
  return static_cast<Shape>(m->index());
}

const char* shape_name(Shape s) {
  switch (s) {
    case Shape::Request: return "request";
    case Shape::Response: return "response";
    case Shape::Notification: return "notification";
    case Shape::Invalid: return "invalid";
  }
  return "?";
}

// A function that returns a value cannot use ASSERT_TRUE, so a bad text is recorded by EXPECT_TRUE
// and a default Value is returned to let the test run on.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The first shape that fits wins, so id and method together make a request even beside a result or
// an error. A member that a shape does not declare is ignored: with id null the request and
// response readings fail, yet the notification reading passes over id and takes the method.
TEST(ParseMessage, ShapesAreTriedRequestThenResponseThenNotification) {
  struct Case {
    const char* line;
    Shape shape;
  };
  // In positional form the second element decides: a number can only be an id, a string only a
  // method. ["2.0",5,7] is no request, as 7 is not a method name, and reads as a response whose
  // result is 7. The five-element row is longer than any shape takes.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"hello"})", Shape::Request},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","result":5})", Shape::Request},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","error":{"code":1,"message":"x"}})", Shape::Request},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"id":2}})", Shape::Request},
      {R"({"jsonrpc":"2.0","id":1})", Shape::Response},
      {R"({"jsonrpc":"2.0","id":1,"result":null})", Shape::Response},
      {R"({"jsonrpc":"2.0","id":1,"result":{"a":1},"error":{"code":-1,"message":"m"}})", Shape::Response},
      {R"({"jsonrpc":"2.0","id":1,"method":7})", Shape::Response},  // method is not declared by a response
      {R"({"jsonrpc":"2.0","method":"state"})", Shape::Notification},
      {R"({"jsonrpc":"2.0","method":"state","params":null})", Shape::Notification},
      {R"({"jsonrpc":"2.0","method":"state","id":null})", Shape::Notification},
      {R"({"jsonrpc":"2.0","method":"state","id":-1})", Shape::Notification},
      {R"({"params":[],"method":"x","jsonrpc":"2.0","other":{"deep":[1,{}]}})", Shape::Notification},
      // Positional forms: optional members may be left off at the end only.
      {R"(["2.0",5,"hello",{"a":1}])", Shape::Request},
      {R"(["2.0",5,"hello"])", Shape::Request},
      {R"(["2.0",5])", Shape::Response},
      {R"(["2.0",5,7])", Shape::Response},
      {R"(["2.0",5,null,[3,"no"]])", Shape::Response},
      {R"(["2.0","state"])", Shape::Notification},
      {R"(["2.0","state",{}])", Shape::Notification},
      {R"(["2.0",1,"m",null,5])", Shape::Invalid},
      {R"(["2.0"])", Shape::Invalid},
      {"[]", Shape::Invalid},
      // Neither id nor method.
      {R"({"jsonrpc":"2.0"})", Shape::Invalid},
      {R"({"jsonrpc":"2.0","result":1})", Shape::Invalid},
      {"{}", Shape::Invalid},
      {"5", Shape::Invalid},
      {"null", Shape::Invalid},
      {R"("text")", Shape::Invalid},
  };
  for (const auto& c : cases) {
    auto m = parse_message(c.line);
    EXPECT_EQ(shape_name(shape_of(m)), std::string(shape_name(c.shape))) << c.line;
    if (!m) {
      // The reason each shape was refused is not reported: a line that is valid JSON but fits none
      // gives this one text.
      EXPECT_EQ(m.error().to_string(), kNoVariantMessage) << c.line;
    }
  }
}

TEST(ParseMessage, JsonrpcMustBeExactlyTheString20) {
  // Raw JSON, pasted in without added quotes, so the bare 2.0 arrives as a number and the last
  // entry as an array.
  const char* versions[] = {R"("2.00")", R"(" 2.0")", R"("2.0 ")", R"("1.0")", "2.0", "null", R"(["2.0"])"};
  for (const char* v : versions) {
    std::string response = std::string(R"({"jsonrpc":)") + v + R"(,"id":1,"result":1})";
    std::string notification = std::string(R"({"jsonrpc":)") + v + R"(,"method":"state"})";
    for (const auto& line : {response, notification}) {
      auto m = parse_message(line);
      ASSERT_FALSE(m) << line;
      EXPECT_EQ(m.error().to_string(), kNoVariantMessage) << line;
    }
  }
  // Called directly, the version reader gives its own reason; inside parse_message that reason
  // gives way to the general text.
  EXPECT_EQ(json_rpc_version_from_value("2.0").ok(), true);
  EXPECT_EQ(json_rpc_version_from_value("2.00").error().to_string(), "jsonrpc debe ser \"2.0\"");
  EXPECT_EQ(json_rpc_version_from_value(2.0).error().to_string(), "invalid type: floating point `2.0`, expected a string");
  EXPECT_FALSE(parse_message(R"({"id":1,"result":1})"));
  EXPECT_FALSE(parse_message(R"({"method":"state"})"));
  EXPECT_FALSE(parse_message(R"({"JSONRPC":"2.0","method":"state"})"));
}

// The lines carry no method, so a response is the only shape they can fit and an id that does not
// read leaves nothing to fall back on.
TEST(ParseMessage, IdsAreUnsigned64BitIntegers) {
  struct Case {
    const char* id;
    bool fits;
    uint64_t value;
  };
  // 9223372036854775808 is 2^63, one past the signed range, and must survive; 18446744073709551616
  // is 2^64, one past the unsigned range, and must fail. -0, 1.0 and 1e0 are refused although they
  // equal whole numbers in range: the written form counts, not the value.
  const Case cases[] = {
      {"0", true, 0},
      {"18446744073709551615", true, std::numeric_limits<uint64_t>::max()},
      {"9223372036854775808", true, 9223372036854775808ull},
      {"18446744073709551616", false, 0},
      {"-1", false, 0},
      {"-0", false, 0},
      {"1.0", false, 0},
      {"1e0", false, 0},
      {"null", false, 0},
      {R"("1")", false, 0},
      {"true", false, 0},
  };
  for (const auto& c : cases) {
    std::string line = std::string(R"({"jsonrpc":"2.0","id":)") + c.id + R"(,"result":"ok"})";
    auto m = parse_message(line);
    ASSERT_EQ(m.ok(), c.fits) << line;
    if (!c.fits) {
      EXPECT_EQ(m.error().to_string(), kNoVariantMessage);
      continue;
    }
    const auto& r = std::get<Response>(*m);
    EXPECT_EQ(r.id, c.value);
    EXPECT_EQ(r.result, json::Value("ok"));
  }
}

TEST(ParseMessage, ResponseResultAndErrorMembers) {
  struct Case {
    const char* line;
    bool fits;
    // nullopt stands for both a missing result and a written null, which cannot be told apart
    // after reading.
    std::optional<json::Value> result;
    std::optional<RpcError> error;
  };
  // false is a real result, unlike null, and result and error may both be present. Inside an
  // error, members may come in either order and an extra data member is ignored, but a repeated
  // message fails. The code is a signed 64-bit integer: 9223372036854775807 reads and
  // 9223372036854775808, one more, does not.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":3})", true, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"result":null,"error":null})", true, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"result":false})", true, json::Value(false), std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"result":1,"error":{"code":-32000,"message":"boom"}})", true, json::Value(1),
       RpcError{-32000, "boom"}},
      {R"({"jsonrpc":"2.0","id":3,"error":{"message":"m","code":-9223372036854775808,"data":{"x":[1]}}})", true,
       std::nullopt, RpcError{std::numeric_limits<int64_t>::min(), "m"}},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":9223372036854775807,"message":""}})", true, std::nullopt,
       RpcError{std::numeric_limits<int64_t>::max(), ""}},
      {R"({"jsonrpc":"2.0","id":3,"error":[7,"positional"]})", true, std::nullopt, RpcError{7, "positional"}},
      // An error object that does not read makes the whole line invalid.
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1}})", false, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"error":{"message":"m"}})", false, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1.5,"message":"m"}})", false, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":9223372036854775808,"message":"m"}})", false, std::nullopt,
       std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":5}})", false, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"a","message":"b"}})", false, std::nullopt,
       std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"error":[1,"m",2]})", false, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"error":"boom"})", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = parse_message(c.line);
    ASSERT_EQ(m.ok(), c.fits) << c.line;
    if (!c.fits) continue;
    const auto& r = std::get<Response>(*m);
    EXPECT_EQ(r.id, 3u);
    EXPECT_EQ(r.result, c.result) << c.line;
    EXPECT_EQ(r.error, c.error) << c.line;
  }
}

// A shape refuses a second copy of a member it declares, even with an equal value, as the doubled
// jsonrpc row shows. params and result are plain JSON values, and within those the last copy
// replaces the earlier ones.
TEST(ParseMessage, RepeatedMessageMemberFailsTheShapeButInnerRepeatsKeepTheLast) {
  const char* no_fit[] = {
      R"({"jsonrpc":"2.0","id":1,"id":2,"result":1})",
      R"({"jsonrpc":"2.0","jsonrpc":"2.0","method":"state"})",
      R"({"jsonrpc":"2.0","method":"a","method":"b"})",
      R"({"jsonrpc":"2.0","method":"a","params":1,"params":2})",
      R"({"jsonrpc":"2.0","id":1,"result":1,"result":2})",
  };
  for (const char* line : no_fit) {
    auto m = parse_message(line);
    ASSERT_FALSE(m) << line;
    EXPECT_EQ(m.error().to_string(), kNoVariantMessage);
  }

  // A repeated request member leaves the other shapes to try.
  auto fallback = parse_message(R"({"jsonrpc":"2.0","id":4,"method":"a","method":"b"})");
  // Request and notification both trip over the second method; a response does not declare method,
  // so the line still reads with id 4.
  ASSERT_TRUE(fallback);
  EXPECT_EQ(std::get<Response>(*fallback).id, 4u);

  auto m = parse_message(
      R"({"jsonrpc":"2.0","method":"clipFailed","params":{"reason":"first","z":{"b":1,"a":2,"b":3},"reason":"last"}})");
  ASSERT_TRUE(m);
  const auto& n = std::get<Notification>(*m);
  EXPECT_EQ(n.method, "clipFailed");
  EXPECT_EQ(json::to_string(n.params), R"({"reason":"last","z":{"a":2,"b":3}})");
  auto failure = failure_from_value(n.params);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason, "last");

  auto r = parse_message(R"({"jsonrpc":"2.0","id":9,"result":[{"k":1,"k":2}]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(json::to_string(*std::get<Response>(*r).result), R"([{"k":2}])");
}

TEST(ParseMessage, FieldsOfEachShape) {
  auto req = parse_message(R"({"method":"ping","params":[1,"x"],"id":42,"jsonrpc":"2.0"})");
  ASSERT_TRUE(req);
  // The leading {} default-initialises the first member; id, method and params follow. The line
  // gives its members in another order, which must not matter.
  EXPECT_EQ(std::get<Request>(*req), (Request{{}, 42, "ping", parsed(R"([1,"x"])")}));

  auto bare = parse_message(R"({"jsonrpc":"2.0","id":42,"method":"ping"})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(std::get<Request>(*bare).params.is_null());

  auto note = parse_message(R"({"jsonrpc":"2.0","method":"perfSample"})");
  ASSERT_TRUE(note);
  EXPECT_EQ(std::get<Notification>(*note).method, "perfSample");
  EXPECT_TRUE(std::get<Notification>(*note).params.is_null());
}

// Text that is not JSON keeps the reader's message instead of the general one. Columns count bytes
// from 1: {"jsonrpc":"2.0"} fills 17 and a space is 18, so the second object is reported at 19. At
// end of input the column is the number of bytes read, hence 0 for an empty line and 16 for the
// unclosed object.
TEST(ParseMessage, SyntaxFailuresCarryTheReaderTextAndPosition) {
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \t ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"hello recorder", "expected value at line 1 column 1"},
      {R"({"jsonrpc":"2.0"} {"jsonrpc":"2.0"})", "trailing characters at line 1 column 19"},
      {R"({"jsonrpc":"2.0")", "EOF while parsing an object at line 1 column 16"},
      {R"({"jsonrpc":"2.0",})", "trailing comma at line 1 column 18"},
      {"\xC2\xA0{}", "expected value at line 1 column 1"},  // leading no-break space is not JSON space
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    auto m = parse_message(c.line);
    ASSERT_FALSE(m) << c.line;
    EXPECT_EQ(m.error().to_string(), c.message) << c.line;
  }
  // 127 levels are still JSON; the line only fits no shape.
  auto deep = parse_message(std::string(127, '[') + std::string(127, ']'));
  // Together with the 128-bracket row this pins the nesting limit from both sides.
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().to_string(), kNoVariantMessage);
}

TEST(ParseMessage, OnlyJsonWhiteSpaceMayFollowTheValue) {
  const std::string line = R"({"jsonrpc":"2.0","id":1,"result":"x"})";
  // Space, tab, CR and LF are JSON's white space: the line reads.
  for (const char* tail : {" ", "\t", "\r", "\r\n", " \t\r\n "}) {
    auto m = parse_message(line + tail);
    ASSERT_TRUE(m) << "tail bytes: " << tail;
    EXPECT_EQ(std::get<Response>(*m).result, json::Value("x"));
  }
  // Any other character after the value, Unicode white space included, is
  // trailing text: the column is that of its first byte.
  const char* others[] = {"\x0B", "\x0C", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x8A",
                          "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
                          "\xE2\x80\x8B"};
  for (const char* tail : others) {
    auto m = parse_message(line + tail);
    ASSERT_FALSE(m) << "tail bytes: " << tail;
    // The line is 37 bytes long, so the first byte of a tail stands at column 38 however many
    // bytes its character has.
    EXPECT_EQ(m.error().to_string(), "trailing characters at line 1 column 38") << "tail bytes: " << tail;
  }
  // The space and tab at 38 and 39 are skipped as JSON white space, and the report falls on byte
  // 40, the first of the no-break space.
  EXPECT_EQ(parse_message(line + " \t\xC2\xA0").error().to_string(), "trailing characters at line 1 column 40");
  EXPECT_FALSE(parse_message(line + "\x80"));
}

TEST(EncodeRequestLine, ExactBytes) {
  // Keys are added in reverse order at each level, so the expected text, sorted throughout, cannot
  // come from insertion order.
  json::Object nested;
  nested.set("zeta", json::Object{{"b", 1}, {"a", json::Array{json::Object{{"y", 1}, {"x", 2}}}}});
  nested.set("alpha", 60.0);
  struct Case {
    uint64_t id;
    std::string method;
    json::Value params;
    std::string line;
  };
  // Only null params are left out; {}, [] and false are written. The newline sits in an ordinary
  // literal because a raw one would hold a backslash and an n. A newline inside the method is
  // escaped, which keeps the terminator the only line break. NaN has no JSON form and becomes
  // null, 60.0 and -0.0 keep their fraction and sign, and byte 0x7F goes out as it is while 0x01
  // is escaped.
  const Case cases[] = {
      {1, "getCapabilities", json::Value(), R"({"jsonrpc":"2.0","id":1,"method":"getCapabilities"})"
                                            "\n"},
      {2, "applySettings", json::Object{}, R"({"jsonrpc":"2.0","id":2,"method":"applySettings","params":{}})"
                                           "\n"},
      {3, "x", json::Array{}, R"({"jsonrpc":"2.0","id":3,"method":"x","params":[]})"
                              "\n"},
      {std::numeric_limits<uint64_t>::max(), "shutdown", json::Value(),
       R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"shutdown"})"
       "\n"},
      {0, "a\"b\\c\n\x01/\x7F", json::Value(), R"({"jsonrpc":"2.0","id":0,"method":"a\"b\\c\n\u0001/)"
                                                "\x7F\"}\n"},
      {5, "grabación", json::Value("ñ"), R"({"jsonrpc":"2.0","id":5,"method":"grabación","params":"ñ"})"
                                         "\n"},
      {6, "m", nested, R"({"jsonrpc":"2.0","id":6,"method":"m","params":{"alpha":60.0,"zeta":{"a":[{"x":2,"y":1}],"b":1}}})"
                       "\n"},
      {7, "m", json::Array{std::nan(""), 1e16, -0.0, 0.0001}, R"({"jsonrpc":"2.0","id":7,"method":"m","params":[null,1e16,-0.0,0.0001]})"
                                                             "\n"},
      {8, "m", false, R"({"jsonrpc":"2.0","id":8,"method":"m","params":false})"
                      "\n"},
  };
  for (const auto& c : cases) {
    auto line = encode_request_line(Request{{}, c.id, c.method, c.params});
    ASSERT_TRUE(line) << c.method;
    EXPECT_EQ(*line, c.line);
    EXPECT_EQ(line->find('\r'), std::string::npos);
  }
}

TEST(EncodeRequestLine, ParamsRecordsComeOutInKeyOrder) {
  struct Case {
    std::string_view method;
    // Kept as a Result so the loop can assert that the conversion worked before taking the value
    // out.
    Result<json::Value> params;
    std::string_view line;
  };
  // Key order replaces field order: the trim params are given as path, outPath, start 1000, end
  // 9000 and written as endMs, outPath, path, startMs. An empty seconds stays as null here, unlike
  // null params as a whole, which would be dropped.
  const Case cases[] = {
      {"hello", hello_params_to_value({"0123456789abcdef0123456789abcdef", kProtocolVersion}),
       R"({"jsonrpc":"2.0","id":1,"method":"hello","params":{"protocolVersion":1,"token":"0123456789abcdef0123456789abcdef"}})"},
      {"saveClip", save_clip_params_to_value({}),
       R"({"jsonrpc":"2.0","id":1,"method":"saveClip","params":{"seconds":null}})"},
      {"saveClip", save_clip_params_to_value({30}),
       R"({"jsonrpc":"2.0","id":1,"method":"saveClip","params":{"seconds":30}})"},
      {"setRecording", set_recording_params_to_value({true}),
       R"({"jsonrpc":"2.0","id":1,"method":"setRecording","params":{"enabled":true}})"},
      {"setSession", set_session_params_to_value({false}),
       R"({"jsonrpc":"2.0","id":1,"method":"setSession","params":{"active":false}})"},
      {"media.probe", probe_params_to_value({"/home/ana/Vídeos/a.mp4"}),
       R"({"jsonrpc":"2.0","id":1,"method":"media.probe","params":{"path":"/home/ana/Vídeos/a.mp4"}})"},
      {"media.thumbnail", thumbnail_params_to_value({"/v/a.mp4", "/t/a.jpg", 1500, 480}),
       R"({"jsonrpc":"2.0","id":1,"method":"media.thumbnail","params":{"atMs":1500,"outPath":"/t/a.jpg","path":"/v/a.mp4","width":480}})"},
      {"media.trim", trim_params_to_value({"C:\\clips\\a.mp4", "C:\\clips\\b.mp4", 1000, 9000}),
       R"({"jsonrpc":"2.0","id":1,"method":"media.trim","params":{"endMs":9000,"outPath":"C:\\clips\\b.mp4","path":"C:\\clips\\a.mp4","startMs":1000}})"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.params) << c.method;
    auto line = encode_request_line(1, c.method, *c.params);
    ASSERT_TRUE(line) << c.method;
    EXPECT_EQ(*line, std::string(c.line) + "\n");
  }
}

TEST(EncodeRequestLine, ARequestReadsBackAsItself) {
  Request request{{}, 77, "media.probe", parsed(R"({"path":"/x/ü \"q\".mp4","n":[1,-2,2.5,{"b":null,"a":true}]})")};
  auto line = encode_request_line(request);
  ASSERT_TRUE(line);
  ASSERT_EQ(line->back(), '\n');
  auto back = parse_message(std::string_view(*line).substr(0, line->size() - 1));
  // gtest evaluates the streamed text only when the assertion fails, so error() is not called on a
  // success.
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(std::get<Request>(*back), request);
}

TEST(EncodeRequestLine, TextThatIsNotUtf8IsRefusedInsteadOfBreakingTheStream) {
  // Byte 0xff occurs nowhere in UTF-8, and the 0xc3 further down starts a two-byte character that
  // never continues. One sits in params and the other in the method, so both places are checked.
  auto bad_params = encode_request_line(1, "applySettings", json::Object{{"folder", std::string("/clips/\xff")}});
  ASSERT_FALSE(bad_params);
  EXPECT_EQ(bad_params.error().to_string(), kInvalidRequestTextMessage);
  EXPECT_FALSE(encode_request_line(1, std::string("m\xc3"), json::Value()));
}

TEST(RecorderSideLines, ResponsesAndNotificationsReadBackAsThemselves) {
  struct Case {
    Response response;
    std::string line;
  };
  // With neither part set the line carries a null result; with just an error, result is left out;
  // with both, both are written, result first. Members keep the shape's order, while the keys
  // inside a result are sorted.
  const Case responses[] = {
      {{{}, 1, json::Object{{"recorderVersion", "0.9.1"}, {"protocolVersion", 1}}, std::nullopt},
       R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1,"recorderVersion":"0.9.1"}})"},
      {{{}, 2, std::nullopt, std::nullopt}, R"({"jsonrpc":"2.0","id":2,"result":null})"},
      {{{}, 3, std::nullopt, RpcError{-32601, "método \"x\" desconocido"}},
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"método \"x\" desconocido"}})"},
      {{{}, 4, json::Value(5), RpcError{1, "both"}}, R"({"jsonrpc":"2.0","id":4,"result":5,"error":{"code":1,"message":"both"}})"},
  };
  for (const auto& c : responses) {
    auto line = encode_response_line(c.response);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, c.line + "\n");
    auto back = parse_message(c.line);
    ASSERT_TRUE(back);
    const auto& r = std::get<Response>(*back);
    EXPECT_EQ(r.id, c.response.id);
    EXPECT_EQ(r.error, c.response.error);
    // A written null result reads back as none.
    EXPECT_EQ(r.result, c.response.result);
  }

  auto note = encode_notification_line("gameEvent", json::Object{{"gameId", "cs2"}, {"at", -1}});
  ASSERT_TRUE(note);
  EXPECT_EQ(*note, R"({"jsonrpc":"2.0","method":"gameEvent","params":{"at":-1,"gameId":"cs2"}})"
                   "\n");
  auto bare = encode_notification_line("state", json::Value());
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, "{\"jsonrpc\":\"2.0\",\"method\":\"state\"}\n");
  auto back = parse_message(std::string_view(*note).substr(0, note->size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<Notification>(*back).method, "gameEvent");

  EXPECT_EQ(encode_notification_line("m", std::string("\xff")).error().to_string(), kInvalidMessageTextMessage);
  // 0xc0 is not valid in UTF-8 either; here it sits in the error's message, which shows that this
  // text is checked as well as params.
  EXPECT_FALSE(encode_response_line({{}, 1, std::nullopt, RpcError{0, std::string("\xc0")}}));
}

}  // namespace
}  // namespace talvo::rpc
