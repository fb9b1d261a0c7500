// The recorder link's parts that need no recorder: failure texts, launch
// values, limits, back-off, the status snapshot and its writers, line
// splitting and the routing of received lines.

#include <gtest/gtest.h>

#include <poll.h>

#include <asio/local/connect_pair.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "async/runtime.hpp"
#include "i18n/translate.hpp"
#include "protocol/rpc/events.hpp"
#include "recorder/backoff.hpp"
#include "recorder/client.hpp"
#include "recorder/connection.hpp"
#include "recorder/launch.hpp"
#include "recorder/line_reader.hpp"
#include "recorder/status_writers.hpp"
#include "support/recording_host.hpp"

using namespace talvo;
using namespace talvo::recorder;
using namespace std::chrono_literals;

// NotRunning and Disconnected share one key, so they show the same sentence, and their names are
// what tells them apart in a log. A change to error.recorderOffline therefore alters the text for
// both.
TEST(RecorderErrorTexts, KeysSpanishTextsAndNames) {
  struct Case {
    RecorderError e;
    std::string_view key, name;
  } cases[] = {
      {RecorderError::NotRunning, "error.recorderOffline", "NotRunning"},
      {RecorderError::Restarting, "error.recorderRestarting", "Restarting"},
      {RecorderError::Disconnected, "error.recorderOffline", "Disconnected"},
      {RecorderError::Timeout, "error.recorderTimeout", "Timeout"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recorder_error_key(c.e), c.key);
    EXPECT_EQ(recorder_error_name(c.e), c.name);
    // Ties the text to the Spanish catalogue by key. The literal sentences after the loop are
    // still needed, because a changed catalogue entry would pass this comparison unnoticed.
    EXPECT_EQ(recorder_error_text(c.e), i18n::translate("es", c.key));
    EXPECT_EQ(RequestError(c.e).debug_text(), c.name);
  }
  EXPECT_EQ(recorder_error_text(RecorderError::NotRunning), "El grabador no está en marcha; TALVO lo está reiniciando");
  EXPECT_EQ(recorder_error_text(RecorderError::Disconnected), recorder_error_text(RecorderError::NotRunning));
  EXPECT_EQ(recorder_error_text(RecorderError::Restarting), "El grabador se está reiniciando; inténtalo en unos segundos");
  EXPECT_EQ(recorder_error_text(RecorderError::Timeout), "El grabador no respondió a tiempo");
}

// text() hands the recorder's message on unchanged, while debug_text() wraps it in
// RemoteError("...") and escapes it. The input ends in a real line feed, which the debug form
// shows as a backslash and an n, so it stays on one line.
TEST(RecorderErrorTexts, RemoteErrorShowsTheMessageAndDebugQuotesIt) {
  RequestError e(RemoteError{"disco \"lleno\"\n"});
  EXPECT_EQ(e.text(), "disco \"lleno\"\n");
  EXPECT_EQ(e.debug_text(), "RemoteError(\"disco \\\"lleno\\\"\\n\")");
  RequestError params(Error("path contains invalid UTF-8 characters"));
  EXPECT_EQ(params.text(), "path contains invalid UTF-8 characters");
}

// A non-null first argument wins even when it is empty, so "" stays "". With null, the name
// talvo-recorder replaces the last part of the second path: /opt/talvo/talvo-dedor gives
// /opt/talvo/talvo-recorder, and a path without a directory gives the bare name.
TEST(LaunchValues, ExecutablePathRule) {
  EXPECT_EQ(recorder_exe_path_from(nullptr, "/opt/talvo/talvo-dedor"), "/opt/talvo/talvo-recorder");
  EXPECT_EQ(recorder_exe_path_from("bin/rec", "/opt/talvo/talvo-dedor"), "bin/rec");
  EXPECT_EQ(recorder_exe_path_from("", "/opt/talvo/talvo-dedor"), "");
  EXPECT_EQ(recorder_exe_path_from(nullptr, ""), "talvo-recorder");
  EXPECT_EQ(recorder_exe_path_from(nullptr, "talvo-dedor"), "talvo-recorder");
}

TEST(LaunchValues, EverySessionDrawsANewPipeNameAndToken) {
  auto a = make_pipe_name(), b = make_pipe_name();
  auto t = make_token(), u = make_token();
  // 26 is the 10 characters of "talvo-rec-" plus 16 lower-case hex digits. The digit search below
  // starts at index 10 because the prefix itself holds letters that are not hex.
  EXPECT_EQ(a.size(), 26u);
  EXPECT_TRUE(a.starts_with("talvo-rec-"));
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 10), std::string::npos);
  EXPECT_EQ(t.size(), 32u);
  EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_NE(t, u);
  // The recorder receives both values as flag and value pairs, in this order. The vector is
  // compared element by element, so swapping the pairs would fail here too.
  EXPECT_EQ(recorder_arguments(a, t), (std::vector<std::string>{"--pipe", a, "--token", t}));
}

// A failure gets the attempted path in front of its cause, while a successful result passes
// through with its value intact, as the 7 at the end shows.
TEST(LaunchValues, FailedLaunchContext) {
  Result<int> failed = Error("Permission denied");
  auto wrapped = with_launch_context(std::move(failed), "/opt/rec");
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().to_string(), "no se pudo lanzar /opt/rec: Permission denied");
  EXPECT_EQ(*with_launch_context(Result<int>(7), "/opt/rec"), 7);
}

// The long limit of 900 s goes to names that begin with "media.", dot included and case respected.
// So "media." alone qualifies, while "media", "mediaprobe" and "Media.probe" fall back to 30 s.
TEST(RequestLimits, MediaMethodsGetFifteenMinutesOthersThirtySeconds) {
  struct Case {
    std::string_view method;
    std::chrono::seconds limit;
  } cases[] = {{"media.trim", 900s}, {"media.probe", 900s}, {"media.", 900s}, {"media", 30s},
               {"mediaprobe", 30s},  {"Media.probe", 30s},  {"saveClip", 30s}, {"applySettings", 30s}};
  for (auto c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(request_limit(c.method), c.limit);
  }
}

// after_session() gives the delay for the session that just ended, and each round with waited()
// moves the delay on. From 1 it doubles to 16; the next step would be 32 and is held at 30.
TEST(Backoff, DoublesToThirtyAndResetsOnlyAfterMoreThanAMinute) {
  Backoff b;
  std::vector<long> waits;
  for (int i = 0; i < 8; ++i) {
    waits.push_back(b.after_session(1s).count());
    b.waited();
  }
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
  EXPECT_EQ(b.after_session(60s).count(), 30);  // exactly a minute: no reset
  b.waited();
  // A session of 61 s counts as healthy, so the delay falls from 30 back to 1. The short session
  // after it then gets 2, which shows that doubling restarts from the reset value.
  EXPECT_EQ(b.after_session(61s).count(), 1);
  b.waited();
  EXPECT_EQ(b.after_session(59s).count(), 2);
}

namespace {

// Every call creates its own SharedStatus and RecorderShared, so nothing published in one test
// leaks into another. The host is passed in because the test must keep a pointer to read what was
// recorded. The path can point nowhere, since these tests launch nothing.
RecorderContext make_context(std::shared_ptr<test::RecordingHost> host) {
  return RecorderContext{"/nonexistent", host, std::make_shared<SharedStatus>(), std::make_shared<RecorderShared>(), {}};
}

// Dereferences the parse result without checking it, so pass it literals known to be valid JSON.
// Malformed payloads belong in handle_line(), which takes raw text.
json::Value parse(std::string_view text) { return *json::parse(text); }

}  // namespace

// Values that are not known yet are written as null instead of being left out, so a reader finds
// the same six keys in every state. Comparing the whole string also fixes the key order.
TEST(StatusSnapshot, FreshSnapshotWritesSixMembersFiveNull) {
  EXPECT_EQ(recorder_status_to_json(RecorderStatus{}),
            "{\"connected\":false,\"recorderVersion\":null,\"state\":null,\"capabilities\":null,\"perf\":null,"
            "\"lastError\":null}");
}

TEST(StatusSnapshot, WritersFollowTheSessionLife) {
  auto host = std::make_shared<test::RecordingHost>();
  auto ctx = make_context(host);

  // The context goes in front of the message, which gives "uno: no se pudo lanzar /x" as the
  // stored error.
  mark_disconnected(ctx, Error("no se pudo lanzar /x").context("uno"));
  route_notification(ctx, "state", parse(R"({"state":"recording"})"));
  route_notification(ctx, "perfSample", parse(R"({"captureFps":60,"encodeFps":59.5,"encodeLatencyMs":4.25,
      "droppedFrames":0,"bufferMb":120,"bufferSeconds":30})"));
  mark_connected(ctx, rpc::HelloResult{"1.2.3", 1}, std::nullopt);
  // ok() stands for a session that ended without an error. It adds none, and mark_connected() has
  // already cleared the earlier one, so the last snapshot has no last_error.
  mark_disconnected(ctx, ok());

  auto s = host->statuses();
  // Five writer calls, five snapshots: s[0] is the failed launch, s[1] and s[2] the notifications,
  // s[3] the connection and s[4] the end. The assertion must stop the test here, as the indexing
  // below relies on that count.
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].last_error, "uno: no se pudo lanzar /x");
  EXPECT_FALSE(s[0].connected);
  // Notifications during the handshake: the error still shows, not connected.
  ASSERT_TRUE(s[1].state);
  EXPECT_EQ(s[1].state->state, rpc::RecorderState::Recording);
  EXPECT_EQ(s[1].last_error, "uno: no se pudo lanzar /x");
  ASSERT_TRUE(s[2].perf);
  EXPECT_EQ(s[2].perf->capture_fps, 60.0);
  // Connected keeps what arrived during the handshake and clears the error.
  EXPECT_TRUE(s[3].connected);
  EXPECT_EQ(s[3].recorder_version, "1.2.3");
  EXPECT_TRUE(s[3].state && s[3].perf);
  EXPECT_FALSE(s[3].last_error);
  // An orderly end keeps version and error as they were, clears the rest.
  EXPECT_FALSE(s[4].connected);
  EXPECT_EQ(s[4].recorder_version, "1.2.3");
  EXPECT_FALSE(s[4].state || s[4].perf || s[4].last_error);
  EXPECT_EQ(recorder_status_to_json(s[4]),
            "{\"connected\":false,\"recorderVersion\":\"1.2.3\",\"state\":null,\"capabilities\":null,\"perf\":null,"
            "\"lastError\":null}");
  // The host got the two notifications too, after their publishes.
  auto calls = host->calls();
  // Five snapshots plus two forwarded notifications make seven calls. Index 0 is the first
  // disconnect, 1 and 2 are the state snapshot and its notification, 3 and 4 the same pair for
  // perfSample, and 5 and 6 the connect and the final disconnect.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[1].kind, test::RecordingHost::Call::Kind::Status);
  EXPECT_EQ(calls[2].method, "state");
  EXPECT_EQ(calls[4].method, "perfSample");
}

// Four ways to miss the snapshot: a perfSample without its other fields, a state value that is not
// known, a method name in the wrong case, and a method that carries no status. Each is still
// forwarded, so the host may see payloads that the status reader rejected.
TEST(StatusSnapshot, UnreadableOrMisnamedNotificationsOnlyReachTheHost) {
  auto host = std::make_shared<test::RecordingHost>();
  auto ctx = make_context(host);
  route_notification(ctx, "perfSample", parse(R"({"captureFps":60})"));
  route_notification(ctx, "state", parse(R"({"state":"Sleeping"})"));
  route_notification(ctx, "PerfSample", parse(R"({"captureFps":60,"encodeFps":60,"encodeLatencyMs":1,
      "droppedFrames":0,"bufferMb":1,"bufferSeconds":1})"));
  route_notification(ctx, "clipSaved", json::Value());
  EXPECT_TRUE(host->statuses().empty());
  auto events = host->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].first, "PerfSample");
  EXPECT_TRUE(events[3].second.is_null());
  // Checks the shared snapshot itself as well as the published copies: a half-read perfSample must
  // not leave its captureFps behind.
  EXPECT_EQ(ctx.status->copy(), RecorderStatus{});
}

// If the host were given a view of the live status, s[0] would read Paused after the second
// notification. It must still say Idle.
TEST(StatusSnapshot, PublishedCopiesDoNotChangeLater) {
  auto host = std::make_shared<test::RecordingHost>();
  auto ctx = make_context(host);
  route_notification(ctx, "state", parse(R"({"state":"idle"})"));
  route_notification(ctx, "state", parse(R"({"state":"paused"})"));
  auto s = host->statuses();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].state->state, rpc::RecorderState::Idle);
  EXPECT_EQ(s[1].state->state, rpc::RecorderState::Paused);
}

namespace {

// A connected pair: our end in a RecorderConnection, the other end raw.
struct Pair {
  // Member order matters: the executor comes from the runtime and both streams are built on the
  // executor. Destruction runs in reverse, so the streams are gone before the runtime they depend
  // on.
  async::Runtime rt{1};
  asio::any_io_executor ex = rt.make_strand();
  platform::PipeStream ours{ex}, theirs{ex};
  // Joins the two ends directly as local sockets, so no socket path is created on disk and no
  // listener is needed.
  Pair() { asio::local::connect_pair(ours, theirs); }
};

}  // namespace

// One write carries several lines, yet each poll() returns a single one and keeps the rest for
// later calls. The empty text between two line feeds counts as a line of its own, not as something
// to skip.
TEST(LineReader, SplitsAtLineFeedsDropsCarriageReturnsAndKeepsTheLastLine) {
  Pair p;
  LineReader reader(p.ours);
  asio::write(p.theirs, asio::buffer(std::string("uno\r\ndos\n\npar")));
  auto a = reader.poll();
  auto b = reader.poll();
  auto c = reader.poll();
  EXPECT_EQ(a.kind, LineReader::Kind::Line);
  EXPECT_EQ(a.line, "uno");
  EXPECT_EQ(b.line, "dos");
  EXPECT_EQ(c.kind, LineReader::Kind::Line);
  EXPECT_EQ(c.line, "");
  EXPECT_EQ(reader.poll().kind, LineReader::Kind::Pending);  // "par" waits for its end
  asio::write(p.theirs, asio::buffer(std::string("tial")));
  // Closing this end is what turns the unfinished tail into a line: "par" and "tial" come out
  // joined as "partial", and End follows on the next poll.
  p.theirs.close();
  auto d = reader.poll();
  EXPECT_EQ(d.kind, LineReader::Kind::Line);
  EXPECT_EQ(d.line, "partial");
  EXPECT_EQ(reader.poll().kind, LineReader::Kind::End);
}

// The bytes FF and FE cannot occur in UTF-8. The good line that arrived in the same write is still
// delivered first, and the failure shows when the reader reaches the bad one.
TEST(LineReader, InvalidUtf8IsAReadFailure) {
  Pair p;
  LineReader reader(p.ours);
  asio::write(p.theirs, asio::buffer(std::string("ok\n\xff\xfe\n")));
  EXPECT_EQ(reader.poll().line, "ok");
  auto bad = reader.poll();
  EXPECT_EQ(bad.kind, LineReader::Kind::Failed);
  EXPECT_EQ(bad.error.to_string(), "stream did not contain valid UTF-8");
}

TEST(LineReader, LongLinesCrossManyReads) {
  Pair p;
  LineReader reader(p.ours);
  std::string big(3 * LineReader::kChunk + 17, 'x');
  // The write needs its own thread: a line this long may not fit in the socket's buffers, and a
  // blocking write would then wait for a reader that never gets to run.
  std::thread writer([&] { asio::write(p.theirs, asio::buffer(big + "\n")); });
  LineReader::Poll got;
  while ((got = reader.poll()).kind == LineReader::Kind::Pending) {
    // Sleeps until bytes arrive, for at most a second, instead of spinning on Pending. A timeout
    // simply leads to another poll, and End or Failed also leaves the loop and then shows up in
    // the comparison.
    pollfd fd{p.ours.native_handle(), POLLIN, 0};
    ::poll(&fd, 1, 1000);
  }
  // Must come before the thread object goes out of scope, since destroying a joinable std::thread
  // terminates the program.
  writer.join();
  EXPECT_EQ(got.line, big);
}

// Gives each test a connection with a table of waiting requests, a recording host and the raw far
// end in pair.theirs. GoogleTest builds a new fixture per test, so request ids and recorded calls
// start afresh.
class HandleLine : public ::testing::Test {
 protected:
  Pair pair;
  std::shared_ptr<test::RecordingHost> host = std::make_shared<test::RecordingHost>();
  RecorderContext ctx = make_context(host);
  // Takes the near stream out of the pair, so afterwards tests use conn or pair.theirs and leave
  // pair.ours alone. It has to be declared after pair, which it is initialised from.
  RecorderConnection conn{std::move(pair.ours)};

  // Registers a waiting request under a chosen id, as send_request() does, but writes nothing to
  // the stream. The sender stays in conn.pending and the caller gets the receiving half.
  async::OneshotReceiver<RecorderReply> pend(uint64_t id) {
    auto [tx, rx] = async::make_oneshot<RecorderReply>();
    conn.pending.emplace(id, std::move(tx));
    return std::move(rx);
  }
  // Looks without waiting: an empty optional means that no reply has been delivered, which the
  // negative tests rely on.
  static std::optional<RecorderReply> take(async::OneshotReceiver<RecorderReply>& rx) {
    std::optional<RecorderReply> out;
    rx.try_take(out);
    return out;
  }
};

// Replies are matched by id, so answering 2 before 1 is fine. Id 2 carries both members and ends
// as the error, id 3 carries neither and ends as null, and for id 4 a null error counts as absent.
// Spaces after the object are accepted.
TEST_F(HandleLine, ResponsesCompleteTheirRequestErrorWinsNeitherGivesNull) {
  auto a = pend(1), b = pend(2), c = pend(3), d = pend(4);
  handle_line(conn, R"({"jsonrpc":"2.0","id":2,"result":{"ok":true},"error":{"code":-1,"message":"no"}})", ctx);
  handle_line(conn, R"({"jsonrpc":"2.0","id":1,"result":[1,2]})", ctx);
  handle_line(conn, R"({"jsonrpc":"2.0","id":3})", ctx);
  handle_line(conn, R"({"jsonrpc":"2.0","id":4,"result":5,"error":null}  )", ctx);
  EXPECT_EQ(take(a), RecorderReply(parse("[1,2]")));
  EXPECT_EQ(take(b), RecorderReply(RemoteError{"no"}));
  EXPECT_EQ(take(c), RecorderReply(json::Value()));
  EXPECT_EQ(take(d), RecorderReply(json::Value(5)));
  // Each answer also removes its entry, so a repeated id would find nobody waiting.
  EXPECT_TRUE(conn.pending.empty());
}

TEST_F(HandleLine, UnknownIdsRequestsAndBadLinesChangeNothing) {
  auto a = pend(7);
  testing::internal::CaptureStderr();
  handle_line(conn, R"({"jsonrpc":"2.0","id":8,"result":1})", ctx);
  // The id matches the waiting request, but the method member makes this a request and not an
  // answer, so it is dropped without a message and request 7 goes on waiting.
  handle_line(conn, R"({"jsonrpc":"2.0","id":7,"method":"x","result":1})", ctx);  // a request
  handle_line(conn, R"({"jsonrpc":"2.0","id":7,"error":{"code":1}})", ctx);      // error lacks message
  handle_line(conn, "", ctx);
  handle_line(conn, R"({"jsonrpc":"2.00","id":7,"result":1})", ctx);
  auto err = testing::internal::GetCapturedStderr();
  // Three of the five lines are reported: the error without a message, the empty line and the
  // version "2.00". The unknown id and the request are well formed and pass silently.
  EXPECT_EQ(err,
            "línea del recorder no válida: data did not match any variant of untagged enum Message\n"
            "línea del recorder no válida: EOF while parsing a value at line 1 column 0\n"
            "línea del recorder no válida: data did not match any variant of untagged enum Message\n");
  EXPECT_EQ(conn.pending.size(), 1u);
  EXPECT_FALSE(take(a));
  EXPECT_TRUE(host->calls().empty());
}

TEST_F(HandleLine, NotificationsGoToTheStatusAndTheHostWithNullForNoParams) {
  handle_line(conn, R"({"jsonrpc":"2.0","method":"state","params":{"state":"idle","state":"paused"}})", ctx);
  handle_line(conn, R"({"jsonrpc":"2.0","method":"gameEvent"})", ctx);
  auto calls = host->calls();
  // The state line yields two calls, a snapshot and then the forwarded notification, while
  // gameEvent touches no status and yields one.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].status.state->state, rpc::RecorderState::Paused);  // the later key wins
  EXPECT_EQ(calls[1].method, "state");
  EXPECT_EQ(calls[2].method, "gameEvent");
  EXPECT_TRUE(calls[2].params.is_null());
}

// The inner block destroys the receiver while its sender stays in conn.pending. The late answer
// must still clear that entry and must not fail for want of a listener.
TEST_F(HandleLine, AnswerForACallerThatGaveUpIsDropped) {
  { auto gone = pend(1); }
  handle_line(conn, R"({"jsonrpc":"2.0","id":1,"result":1})", ctx);
  EXPECT_TRUE(conn.pending.empty());
}

TEST_F(HandleLine, SendRequestNumbersFromOneAndWritesOneLine) {
  auto [tx1, rx1] = async::make_oneshot<RecorderReply>();
  auto [tx2, rx2] = async::make_oneshot<RecorderReply>();
  // Each block_on() returns once its request has been sent, which fixes the order of ids 1 and 2
  // on the wire. Null params leave the member out of the line altogether, as the expected text
  // shows.
  auto r1 = pair.rt.block_on(send_request(conn, "getCapabilities", json::Value(), std::move(tx1)));
  auto r2 = pair.rt.block_on(send_request(conn, "setSession", parse(R"({"active":true})"), std::move(tx2)));
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(conn.next_request_id, 3u);
  EXPECT_EQ(conn.pending.size(), 2u);
  std::string expect =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getCapabilities\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"setSession\",\"params\":{\"active\":true}}\n";
  // Sized to the expected text because asio::read returns when the buffer is full. The sender
  // keeps its end open, so there is no end of stream to stop at.
  std::string got(expect.size(), '\0');
  asio::read(pair.theirs, asio::buffer(got));
  EXPECT_EQ(got, expect);
}
