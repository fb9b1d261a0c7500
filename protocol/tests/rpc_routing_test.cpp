// Where each received line goes, and how the byte stream is cut into lines.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "protocol/json/writer.hpp"
#include "protocol/rpc/framing.hpp"
#include "protocol/rpc/routing.hpp"

namespace talvo::rpc {
namespace {

// The first three lines fail as JSON and the log gives the place; the other three parse but fit no
// message shape: a wrong version, an error without its message, a null id. In the third, the first
// object takes columns 1 to 24 and the space 25, so the second object is reported at column 26.
TEST(ClassifyLine, InvalidLinesAreLoggedWithTheReason) {
  struct Case {
    std::string line;
    std::string log;
  };
  const Case cases[] = {
      {"", "línea del recorder no válida: EOF while parsing a value at line 1 column 0"},
      {"garbage", "línea del recorder no válida: expected value at line 1 column 1"},
      {R"({"jsonrpc":"2.0","id":1} {})", "línea del recorder no válida: trailing characters at line 1 column 26"},
      {R"({"jsonrpc":"1.0","id":1,"result":1})",
       "línea del recorder no válida: data did not match any variant of untagged enum Message"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})",
       "línea del recorder no válida: data did not match any variant of untagged enum Message"},
      {R"({"jsonrpc":"2.0","id":null,"result":1})",
       "línea del recorder no válida: data did not match any variant of untagged enum Message"},
  };
  for (const auto& c : cases) {
    auto route = classify_line(c.line);
    // The ASSERT has to come first: std::get throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<InvalidLine>(route)) << c.line;
    EXPECT_EQ(std::get<InvalidLine>(route).log_line, c.log);
  }
}

// A line with both a method and an id counts as a request whatever else it carries, here even a
// result, and whatever the order of its keys.
TEST(ClassifyLine, RequestsAreIgnoredEvenWhenTheyLookLikeResponses) {
  const char* lines[] = {
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":1,"method":"m","result":5})",
      R"({"jsonrpc":"2.0","method":"state","id":3,"params":{"state":"idle"}})",
  };
  for (const char* line : lines) EXPECT_TRUE(std::holds_alternative<IgnoredRequest>(classify_line(line))) << line;
}

TEST(ClassifyLine, ResponsesCompleteTheirRequest) {
  struct Case {
    const char* line;
    uint64_t id;
    ResponseOutcome outcome;
  };
  // A missing result, a null result and a null error all count as success. When a result and an
  // error are both present the error wins and the value is null; only its message is kept, not its
  // code or data. The last id is the largest uint64_t, which a detour through double would round.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1})", 1, {std::nullopt, json::Value()}},
      {R"({"jsonrpc":"2.0","id":2,"result":null})", 2, {std::nullopt, json::Value()}},
      {R"({"jsonrpc":"2.0","id":3,"result":{"ok":true},"error":null})", 3, {std::nullopt, json::Object{{"ok", true}}}},
      {R"({"jsonrpc":"2.0","id":4,"result":1,"error":{"code":-32601,"message":"método desconocido"}})", 4,
       {"método desconocido", json::Value()}},
      {R"({"jsonrpc":"2.0","id":18446744073709551615,"error":{"code":0,"message":"","data":[1]}})",
       18446744073709551615ull, {"", json::Value()}},
  };
  for (const auto& c : cases) {
    auto route = classify_line(c.line);
    ASSERT_TRUE(std::holds_alternative<ResponseLine>(route)) << c.line;
    const auto& r = std::get<ResponseLine>(route);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.outcome, c.outcome) << c.line;
  }
}

TEST(ClassifyLine, NotificationsGoOnWithTheirParams) {
  // Blanks after the object are accepted, unlike a second value. The params are written out with
  // their keys sorted, so b, a comes back as a, b.
  auto with = classify_line("{\"jsonrpc\":\"2.0\",\"method\":\"perfSample\",\"params\":{\"b\":1,\"a\":2}} \t");
  ASSERT_TRUE(std::holds_alternative<NotificationLine>(with));
  EXPECT_EQ(std::get<NotificationLine>(with).method, "perfSample");
  EXPECT_EQ(json::to_string(std::get<NotificationLine>(with).params), R"({"a":2,"b":1})");

  // The method name is passed on exactly as received, capitals included, and absent params become
  // null.
  auto without = classify_line(R"({"jsonrpc":"2.0","method":"PerfSample"})");
  ASSERT_TRUE(std::holds_alternative<NotificationLine>(without));
  EXPECT_EQ(std::get<NotificationLine>(without).method, "PerfSample");
  EXPECT_TRUE(std::get<NotificationLine>(without).params.is_null());
}

// Takes lines until none is complete. A failed line also enters the loop, because the loop tests
// the optional and not the Result inside it; it is recorded as a test failure and kept as
// "<error>" so that the later comparison shows where it stood.
std::vector<std::string> drain(LineSplitter& s) {
  std::vector<std::string> out;
  while (auto line = s.next_line()) {
    EXPECT_TRUE(*line);
    out.push_back(line->ok() ? line->value() : "<error>");
  }
  return out;
}

TEST(LineSplitter, CutsAtLineFeedsAndDropsOneCarriageReturn) {
  const std::string stream = "a\nb\r\n\n\r\nc\r\r\nd\re\nlast";
  // Only the CR right before an LF is dropped, and only one: "c\r\r\n" gives "c\r", while the CR
  // inside "d\re" stays. "last" has no LF, so it is not handed out until finish().
  const std::vector<std::string> expected = {"a", "b", "", "", "c\r", "d\re"};
  // The same lines whatever the chunking of the stream.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, stream.size()}) {
    LineSplitter s;
    std::vector<std::string> lines;
    // With chunks of one byte, a CR and its LF arrive in different feeds, so the splitter can't
    // decide about a CR before seeing what follows it.
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      s.feed(std::string_view(stream).substr(i, chunk));
      auto more = drain(s);
      lines.insert(lines.end(), more.begin(), more.end());
    }
    EXPECT_EQ(lines, expected) << "chunk " << chunk;
    auto tail = s.finish();
    ASSERT_TRUE(tail && *tail);
    EXPECT_EQ(tail->value(), "last");
    // The tail is handed out once; a second finish() has nothing left.
    EXPECT_FALSE(s.finish());
  }
}

TEST(LineSplitter, TheEndOfTheStream) {
  LineSplitter ended;
  ended.feed("x\n");
  EXPECT_EQ(drain(ended), std::vector<std::string>{"x"});
  EXPECT_FALSE(ended.finish());  // nothing after the last LF: no extra line

  // A CR ends nothing by itself, so at the end of the stream it is ordinary content of the tail.
  LineSplitter lone_cr;
  lone_cr.feed("\r");
  EXPECT_FALSE(lone_cr.next_line());
  auto tail = lone_cr.finish();
  ASSERT_TRUE(tail && *tail);
  EXPECT_EQ(tail->value(), "\r");

  LineSplitter empty;
  EXPECT_FALSE(empty.next_line());
  EXPECT_FALSE(empty.finish());
}

TEST(LineSplitter, GivesBackTheRoomOfALongLineOnceHandedOut) {
  // A long line followed by short ones, fed in reads as the pipe gives them:
  // afterwards the splitter holds no more than a short line needs.
  for (bool with_tail : {false, true}) {
    SCOPED_TRACE(with_tail);
    LineSplitter s;
    const std::string chunk(8192, 'x');
    for (int i = 0; i < 512; ++i) s.feed(chunk);  // 4 MiB without a line end
    EXPECT_GE(s.capacity(), std::size_t{4} << 20);
    // With the tail, a single feed closes the long line, adds a whole short one and begins a
    // third, hence two lines now; the next feed completes {"b":2}. Without it, ":2}" becomes a
    // line of its own.
    s.feed(with_tail ? "\n{\"a\":1}\n{\"b\"" : "\n");
    auto lines = drain(s);
    ASSERT_EQ(lines.size(), with_tail ? 2u : 1u);
    EXPECT_EQ(lines[0].size(), std::size_t{4} << 20);
    s.feed(":2}\n");
    drain(s);
    EXPECT_LE(s.capacity(), LineSplitter::kKeptCapacity);
    EXPECT_EQ(s.pending(), 0u);
  }
}

TEST(LineSplitter, BytesThatAreNotUtf8FailTheStream) {
  LineSplitter s;
  s.feed("ok \xC3\xB1\n\xC3");  // a character split across reads is fine
  EXPECT_EQ(drain(s), std::vector<std::string>{"ok \xC3\xB1"});
  // The A9 completes the character begun by the C3 of the previous feed. The good line is still
  // handed out before the bad one is reported, so validity is judged line by line.
  s.feed("\xA9\nbad \xFF\n");
  auto good = s.next_line();
  ASSERT_TRUE(good && *good);
  EXPECT_EQ(good->value(), "\xC3\xA9");
  auto bad = s.next_line();
  ASSERT_TRUE(bad);
  ASSERT_FALSE(*bad);
  EXPECT_EQ(bad->error().to_string(), "stream did not contain valid UTF-8");

  LineSplitter tail;
  // These bytes follow the three-byte pattern and would decode to U+D800, which UTF-8 forbids. An
  // unterminated tail is checked as well.
  tail.feed("\xED\xA0\x80");  // an encoded surrogate
  auto last = tail.finish();
  ASSERT_TRUE(last);
  EXPECT_FALSE(*last);
}

TEST(LineSplitter, LongLinesAndManyLinesKeepOnlyWhatIsPending) {
  LineSplitter s;
  const std::string big(1 << 20, 'x');
  s.feed(big.substr(0, 1000));
  EXPECT_FALSE(s.next_line());
  s.feed(big.substr(1000));
  s.feed("\n");
  auto line = s.next_line();
  ASSERT_TRUE(line && *line);
  EXPECT_EQ(line->value().size(), big.size());
  // Each short line is taken as soon as it is fed, so nothing may pile up behind the long line
  // that came before.
  for (int i = 0; i < 10000; ++i) {
    s.feed("{\"n\":" + std::to_string(i) + "}\n");
    auto l = s.next_line();
    ASSERT_TRUE(l && *l);
    EXPECT_EQ(l->value(), "{\"n\":" + std::to_string(i) + "}");
  }
  EXPECT_EQ(s.pending(), 0u);
}

}  // namespace
}  // namespace talvo::rpc
