// The real recorder link (client, supervisor, session) against the fake
// recorder over a real pipe. Every limit of the link runs on a time scale of
// 1/50 (a 30 s limit waits 600 ms, the connect limit 300 ms); the tests wait
// for conditions, never for a fixed time.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fstream>
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "async/runtime.hpp"
#include "protocol/json/reader.hpp"
#include "protocol/rpc/clip.hpp"
#include "recorder/client.hpp"
#include "recorder/line_reader.hpp"
#include "recorder/session.hpp"
#include "recorder/supervisor.hpp"
#include "settings/recorder_settings.hpp"
#include "support/recording_host.hpp"
#include "support/temp_runtime_dir.hpp"

using namespace talvo;
using namespace talvo::recorder;
using namespace std::chrono_literals;

namespace {

std::filesystem::path fake_recorder() {
  return std::filesystem::path(TALVO_BINARY_DIR) / "tools" / "fake-recorder" / "talvo-fake-recorder";
}

// On invalid text it records a failure and returns a null value, so the test goes on to its own
// checks instead of reading an empty result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// A test writes the script, sets up the host, calls start() and waits for connected(). The backoff
// list and its mutex are used by a callback on the runtime's threads and are destroyed before the
// client, so TearDown has to see the supervisor ended before any member goes.
class RecorderLink : public ::testing::Test {
 protected:
  test::TempRuntimeDir dir;
  async::Runtime rt{3};
  std::shared_ptr<test::RecordingHost> host = std::make_shared<test::RecordingHost>();
  std::optional<RecorderClient> client;
  std::mutex backoff_mutex;
  std::vector<long> backoffs;

  std::filesystem::path record_file() const { return dir.path() / "lines.txt"; }

  // Writes the fake's script; "record" is added so every line it receives
  // can be checked afterwards.
  void script(std::string_view text) {
    // The text must be a JSON object, since the record path is set as one of its members.
    auto doc = parse(text);
    doc.as_object().set("record", record_file().string());
    std::ofstream(dir.path() / "script.json") << json::to_string(doc);
    ::setenv("TALVO_FAKE_RECORDER_SCRIPT", (dir.path() / "script.json").c_str(), 1);
  }

  // The default scale is 1/50. The backoff callback receives the nominal seconds and not the
  // scaled wait, so tests can compare them with whole numbers at any scale. It runs on the
  // runtime's threads, hence the lock.
  void start(std::filesystem::path exe = fake_recorder(), double scale = 0.02) {
    RecorderOptions options;
    options.time.factor = scale;
    options.on_backoff = [this](std::chrono::seconds s) {
      std::lock_guard lock(backoff_mutex);
      backoffs.push_back(static_cast<long>(s.count()));
    };
    client = RecorderClient::start(rt.executor(), std::move(exe), host, options);
  }

  // Blocks the test's thread until the request has its outcome: an answer, a refusal or one of the
  // link's own errors.
  RequestResult request(std::string method, json::Value params = {}) {
    return rt.block_on(client->request(std::move(method), std::move(params)));
  }
  // Starts the request on the runtime and returns at once, so a test can have several open
  // together or act while one waits. Calling get() on the future collects the outcome.
  std::future<RequestResult> request_async(std::string method, json::Value params = {}) {
    return asio::co_spawn(rt.executor(), client->request(std::move(method), std::move(params)), asio::use_future);
  }

  // Generous: on a busy machine the scaled launch waits may end a few
  // attempts before the fake recorder gets to connect.
  bool connected() {
    return host->wait_status([](const RecorderStatus& s) { return s.connected; }, std::chrono::seconds(60));
  }
  // The first published status with `connected` false after a connection.
  std::optional<RecorderStatus> disconnected_after_connect() {
    // A status without connection may also be published before the first connection. Both passes
    // therefore look for a connected status first and take the disconnected one that follows it;
    // the wait yields only a bool, so the second pass fetches the status itself.
    bool ok = host->wait_until([](const auto& calls) {
      bool seen = false;
      for (auto& c : calls) {
        if (c.kind != test::RecordingHost::Call::Kind::Status) continue;
        if (c.status.connected) seen = true;
        else if (seen) return true;
      }
      return false;
    });
    if (!ok) return std::nullopt;
    bool seen = false;
    for (auto& s : host->statuses()) {
      if (s.connected) seen = true;
      else if (seen) return s;
    }
    return std::nullopt;
  }

  // Polls a condition that no host call announces, for at most 10 s.
  static bool poll_until(const std::function<bool()>& pred) {
    for (int i = 0; i < 10000; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(1ms);
    }
    // One last look, for a condition that became true during the final sleep.
    return pred();
  }

  // The link's socket appears in the runtime folder under this prefix, which shows from outside
  // that a session is waiting for its recorder.
  bool pipe_exists() const {
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("talvo-rec-")) return true;
    return false;
  }

  bool wait_stopped() {
    for (int i = 0; i < 10000 && !client->is_stopped(); ++i) std::this_thread::sleep_for(1ms);
    return client->is_stopped();
  }

  // Reads the whole file anew at each call. The fake adds to it across restarts, so lines of
  // earlier sessions stay in front.
  std::vector<json::Value> recorded() const {
    std::vector<json::Value> out;
    std::ifstream in(record_file());
    for (std::string line; std::getline(in, line);) out.push_back(parse(line));
    return out;
  }
  std::vector<std::string> recorded_methods() const {
    std::vector<std::string> out;
    for (auto& v : recorded()) out.push_back(v.find("method")->as_string());
    return out;
  }

  // Tests that already stopped the client come through here too, so asking twice must do no harm.
  // The variable is removed so that a test that sets no script does not inherit the one before it.
  void TearDown() override {
    if (client) {
      client->request_stop();
      EXPECT_TRUE(wait_stopped());
    }
    ::unsetenv("TALVO_FAKE_RECORDER_SCRIPT");
  }
};

}  // namespace

// A manual session adds setSession to the handshake, which makes four requests; the test's own
// setRecording is the fifth. Ids start at 1, so line i carries id i + 1.
TEST_F(RecorderLink, HandshakeSendsItsFourRequestsInOrderWithTheirParams) {
  script("{}");
  host->set_manual_session(true);
  start();
  ASSERT_TRUE(connected());
  // The answer to this request shows that the fake has read all the lines before it, so the record
  // file can be checked without waiting.
  auto after = request("setRecording", parse(R"({"enabled":false})"));
  ASSERT_TRUE(after) << after.error().debug_text();

  auto lines = recorded();
  ASSERT_EQ(lines.size(), 5u);
  std::vector<std::string> methods;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find("id")->as_uint(), i + 1);
    methods.push_back(lines[i].find("method")->as_string());
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"hello", "getCapabilities", "applySettings", "setSession", "setRecording"}));
  auto& hello = *lines[0].find("params");
  EXPECT_EQ(hello.find("protocolVersion")->as_uint(), 1u);
  EXPECT_EQ(hello.find("token")->as_string().size(), 32u);
  // A request without parameters leaves the member out instead of sending null.
  EXPECT_FALSE(lines[1].find("params"));
  EXPECT_EQ(*lines[2].find("params"), *settings::recorder_settings_to_value(settings::default_recorder_settings()));
  EXPECT_EQ(*lines[3].find("params"), parse(R"({"active":true})"));

  auto status = client->status();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.recorder_version, "fake-recorder 1.0");
  ASSERT_TRUE(status.capabilities);
  // This is 2^32 + 1, which would come back as 1 if the value were cut to 32 bits.
  EXPECT_EQ(status.capabilities->gpus.at(0).luid, 4294967297u);
  EXPECT_FALSE(status.last_error);
}

// Without a manual session setSession is left out: the handshake takes ids 1 to 3 and the next
// request gets 4.
TEST_F(RecorderLink, WithoutAManualSessionTheFirstRequestTakesIdFour) {
  script("{}");
  start();
  ASSERT_TRUE(connected());
  ASSERT_TRUE(request("saveClip", parse(R"({"seconds":null})")));
  auto lines = recorded();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].find("method")->as_string(), "saveClip");
  EXPECT_EQ(lines[3].find("id")->as_uint(), 4u);
}

// Notifications under "before" are sent ahead of the hello answer. A state first updates the
// status, which is published while still unconnected, and then goes to the host as an event; a
// gameEvent is only an event.
TEST_F(RecorderLink, NotificationsBeforeTheHelloReplyReachTheHostBeforeConnecting) {
  script(R"({"methods":{"hello":{"before":[
      {"notify":"state","params":{"state":"recording","encoder":"fake_h264"}},
      {"notify":"gameEvent","params":{"gameId":"g","kind":"kill","label":"Baja","at":5}}]}}})");
  start();
  ASSERT_TRUE(connected());
  auto calls = host->calls();
  std::vector<std::string> seen;
  for (auto& c : calls) {
    if (c.kind == test::RecordingHost::Call::Kind::Event) seen.push_back("event " + c.method);
    else seen.push_back(c.status.connected ? "status connected" : "status");
  }
  ASSERT_GE(seen.size(), 4u);
  // Only the first four calls are compared, since more may follow once connected.
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4),
            (std::vector<std::string>{"status", "event state", "event gameEvent", "status connected"}));
  EXPECT_FALSE(calls[0].status.connected);
  EXPECT_EQ(calls[0].status.state->encoder, "fake_h264");
  // The state that arrived during the handshake stands after connecting.
  EXPECT_EQ(calls[3].status.state->state, rpc::RecorderState::Recording);
}

// The fake answers hello with version 2 where the link asked for 1. The session ends before the
// recorder's version is stored, so that field stays empty. The first status is the one checked,
// because the supervisor goes on retrying.
TEST_F(RecorderLink, ARecorderSpeakingAnotherProtocolVersionIsRefused) {
  script(R"({"protocolVersion":2})");
  start();
  ASSERT_TRUE(host->wait_status([](const RecorderStatus& s) { return s.last_error.has_value(); }));
  auto s = host->statuses().front();
  EXPECT_FALSE(s.connected);
  EXPECT_EQ(s.last_error, "versión de protocolo incompatible: el recorder habla la 2");
  EXPECT_FALSE(s.recorder_version);
}

// A refusal is still an answer, so the handshake continues. Refused settings become a warning and
// a refused session a sessionFailed event. Refused capabilities raise no event, hence exactly two,
// and only leave that field empty.
TEST_F(RecorderLink, RefusedSettingsAndSessionBecomeEventsAndTheSessionGoesOn) {
  script(R"({"methods":{
      "applySettings":{"error":{"code":-1,"message":"fps no admitido"}},
      "setSession":{"error":{"code":-2,"message":"sin juego"}},
      "getCapabilities":{"error":{"code":-3,"message":"no"}}}})");
  host->set_manual_session(true);
  start();
  ASSERT_TRUE(connected());
  auto events = host->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "warning");
  EXPECT_EQ(events[0].second, parse(R"({"kind":"settings","message":"fps no admitido"})"));
  EXPECT_EQ(events[1].first, "sessionFailed");
  EXPECT_EQ(events[1].second, parse(R"({"reason":"sin juego"})"));
  EXPECT_FALSE(client->status().capabilities);
}

// Silence is treated differently from a refusal: once the step's limit runs out, 600 ms at this
// scale, the session ends and the error names the request that was left open.
TEST_F(RecorderLink, AnUnansweredHandshakeRequestEndsTheSessionNamingIt) {
  script(R"({"methods":{"applySettings":{"noAnswer":true}}})");
  start();
  ASSERT_TRUE(host->wait_status([](const RecorderStatus& s) { return s.last_error.has_value(); }));
  EXPECT_EQ(host->statuses().front().last_error, "el recorder no respondió a «applySettings»");
}

// The wait doubles from 1 s and is capped, so 16 is followed by 30 and not 32. At a scale of
// 1/1000 the seven waits of 91 s in total take about 91 ms.
TEST_F(RecorderLink, AMissingExecutableIsRetriedWithTheGrowingBackoff) {
  auto missing = dir.path() / "no-such-recorder";
  start(missing, 0.001);
  // With no recorder there are no events, so each call is the status of one failed session. Eight
  // failures have seven waits between them.
  ASSERT_TRUE(host->wait_until([](const auto& calls) { return calls.size() >= 8; }));
  client->request_stop();
  ASSERT_TRUE(wait_stopped());
  std::lock_guard lock(backoff_mutex);
  ASSERT_GE(backoffs.size(), 7u);
  EXPECT_EQ(std::vector<long>(backoffs.begin(), backoffs.begin() + 7), (std::vector<long>{1, 2, 4, 8, 16, 30, 30}));
  for (auto& s : host->statuses()) {
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.last_error, "no se encontró " + missing.string());
  }
}

TEST_F(RecorderLink, RequestsDuringTheBackoffAreAnsweredRestartingAndTheRestartStillComes) {
  auto missing = dir.path() / "no-such-recorder";
  start(missing, 0.05);  // the first wait is 50 ms, the second 100 ms
  ASSERT_TRUE(host->wait_until([](const auto& calls) { return calls.size() >= 1; }));
  // During the backoff a request is refused at once instead of being queued for the next session.
  auto r = request("saveClip");
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().recorder_error());
  EXPECT_EQ(*r.error().recorder_error(), RecorderError::Restarting);
  // The wait that was running goes on to its end: the next attempt follows.
  ASSERT_TRUE(host->wait_until([](const auto& calls) { return calls.size() >= 2; }));
}

// The error tells the caller where the link stands: NotRunning once the supervisor has ended for
// good, against Restarting while it waits to try again. An orderly end leaves no last error and
// keeps the recorder's version in the status.
TEST_F(RecorderLink, AfterStoppingRequestsReadNotRunningAndTheRecorderExitedInOrder) {
  script("{}");
  start();
  ASSERT_TRUE(connected());
  client->request_stop();
  ASSERT_TRUE(wait_stopped());
  auto r = request("saveClip");
  ASSERT_TRUE(r.error().recorder_error());
  EXPECT_EQ(*r.error().recorder_error(), RecorderError::NotRunning);
  auto last = host->statuses().back();
  EXPECT_FALSE(last.connected);
  EXPECT_FALSE(last.last_error);
  EXPECT_EQ(last.recorder_version, "fake-recorder 1.0");
  EXPECT_EQ(recorded_methods().back(), "shutdown");
  EXPECT_FALSE(recorded().back().find("params"));
}

// The link waits for the shutdown answer only up to its grace and then ends the process. Because
// the stop was asked for, this is not reported as an error.
TEST_F(RecorderLink, ARecorderThatIgnoresShutdownIsKilledAndTheEndIsStillOrderly) {
  script(R"({"methods":{"shutdown":{"noAnswer":true}}})");
  start();
  ASSERT_TRUE(connected());
  client->request_stop();
  ASSERT_TRUE(wait_stopped());
  auto last = host->statuses().back();
  EXPECT_FALSE(last.connected);
  EXPECT_FALSE(last.last_error);
}

TEST_F(RecorderLink, WhatTheRecorderReportsWhileItShutsDownReachesTheHost) {
  // A recorder closes its session on stopping and reports it, whether it
  // then answers and leaves or has to be ended after its grace.
  const std::string saved = R"({"notify":"sessionSaved","params":{"id":"s"}},{"notify":"warning","params":{"kind":"k","message":"m"}})";
  struct Case {
    const char* name;
    std::string shutdown;
  } cases[] = {
      {"answers and leaves", R"({"result":null,"before":[)" + saved + R"(],"after":[{"exit":0}]})"},
      {"never answers and is ended", R"({"noAnswer":true,"before":[)" + saved + R"(]})"},
      // Lines that never stop coming hold up neither the end nor the kill.
      {"floods and is ended", R"({"noAnswer":true,"before":[)" + saved +
                                   R"(,{"notify":"perfSample","params":{},"perSecond":50000}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so the two events checked below cannot come from the case before.
    host = std::make_shared<test::RecordingHost>();
    script(R"({"methods":{"shutdown":)" + c.shutdown + "}}");
    start();
    ASSERT_TRUE(connected());
    client->request_stop();
    ASSERT_TRUE(wait_stopped());
    auto events = host->events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].first, "sessionSaved");
    EXPECT_EQ(events[1].first, "warning");
    // Drops the stopped client before the next case starts its own. After the last case this
    // leaves none, and TearDown then skips its stop.
    client.reset();
  }
}

TEST_F(RecorderLink, AStopDuringTheHandshakeIsNotLost) {
  script(R"({"methods":{"hello":{"delayMs":50}}})");
  start();
  // The record file appears when the fake has received hello. Its answer is held back for 50 ms,
  // so the stop normally falls inside the handshake.
  ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(record_file()); }));  // hello is on its way
  client->request_stop();
  ASSERT_TRUE(wait_stopped());
  // Even a recorder that was still shaking hands is asked to leave through shutdown and not just
  // cut off.
  EXPECT_EQ(recorded_methods().back(), "shutdown");
}

// The fake starts but does not connect, so the session waits until the connect limit, 300 ms at
// this scale. The queued request was accepted by a session that failed, so it reads Disconnected
// and not NotRunning.
TEST_F(RecorderLink, ARequestQueuedWhenTheSupervisorEndsReadsDisconnected) {
  script(R"({"connect":false})");
  start();
  // The session is waiting for a recorder that never connects.
  ASSERT_TRUE(poll_until([&] { return pipe_exists(); }));
  auto queued = request_async("setRecording", parse(R"({"enabled":true})"));
  client->request_stop();  // the connect wait does not watch the stop; its limit ends it
  EXPECT_EQ(*queued.get().error().recorder_error(), RecorderError::Disconnected);
  ASSERT_TRUE(wait_stopped());
  EXPECT_EQ(host->statuses().back().last_error, "el recorder no se conectó a tiempo");
}

TEST_F(RecorderLink, APendingRequestReadsDisconnectedWhenTheRecorderExits) {
  script(R"({"methods":{"setRecording":{"noAnswer":true,"after":[{"sleepMs":20},{"exit":1}]}}})");
  start();
  ASSERT_TRUE(connected());
  auto r = request("setRecording", parse(R"({"enabled":false})"));
  ASSERT_TRUE(r.error().recorder_error());
  EXPECT_EQ(*r.error().recorder_error(), RecorderError::Disconnected);
  auto s = disconnected_after_connect();
  ASSERT_TRUE(s);
  // The process exit and the closed pipe are noticed separately, and either may come first, so
  // both texts are right.
  EXPECT_TRUE(s->last_error == "el recorder terminó (exit code: 1)" || s->last_error == "el recorder cerró la conexión")
      << *s->last_error;
  // The recorder's state belongs to its connection and is cleared with it.
  EXPECT_FALSE(s->state);
}

TEST_F(RecorderLink, ARecorderThatClosesThePipeEndsTheSession) {
  script(R"({"methods":{"saveClip":{"after":[{"close":true}]}}})");
  start();
  ASSERT_TRUE(connected());
  // The answer is sent before the pipe closes, so this request still succeeds.
  EXPECT_TRUE(request("saveClip"));
  auto s = disconnected_after_connect();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->last_error, "el recorder cerró la conexión");
}

TEST_F(RecorderLink, InvalidUtf8EndsTheSessionAnInvalidLineDoesNot) {
  script(R"({"methods":{
      "saveClip":{"before":[{"raw":"esto no es JSON"}]},
      "setRecording":{"before":[{"rawHex":"7bff0a"}],"noAnswer":true}}})");
  start();
  ASSERT_TRUE(connected());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(request("saveClip"));
  // The capture ends before the second request, so it holds only what the skipped line caused.
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("línea del recorder no válida: expected value at line 1 column 1"), std::string::npos) << err;
  EXPECT_EQ(*request("setRecording").error().recorder_error(), RecorderError::Disconnected);
  auto s = disconnected_after_connect();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->last_error, "stream did not contain valid UTF-8");
}

TEST_F(RecorderLink, ATimedOutRequestIsNotConfusedWithItsLateAnswer) {
  // 30 s scaled is 600 ms: the first answer comes at 800 ms, too late, and
  // while the second request waits for its own.
  script(R"({"methods":{
      "setRecording":{"delayMs":800,"result":"late"},
      "saveClip":{"delayMs":300,"result":"mine"}}})");
  start();
  ASSERT_TRUE(connected());
  // Gives up at 600 ms. The second request then goes out and is still waiting when "late" arrives
  // at 800 ms. Answers are matched by id, so "late" finds no caller and is dropped; matched by
  // order of arrival, it would be handed to the second request.
  auto first = request("setRecording");
  ASSERT_TRUE(first.error().recorder_error());
  EXPECT_EQ(*first.error().recorder_error(), RecorderError::Timeout);
  auto second = request("saveClip");
  ASSERT_TRUE(second) << second.error().debug_text();
  EXPECT_EQ(second.value(), json::Value("mine"));
  EXPECT_TRUE(client->status().connected);
}

// The slow probe is asked first and answered last, with a success and a refusal in between, so
// answers matched by position would reach the wrong callers.
TEST_F(RecorderLink, AnswersOutOfOrderReachTheirOwnCallers) {
  script(R"({"methods":{
      "media.probe":{"delayMs":150,"result":{"which":"probe"}},
      "saveClip":{"result":{"which":"save"}},
      "applySettings":[{}, {"error":{"code":7,"message":"no"}}]}})");
  start();
  ASSERT_TRUE(connected());
  auto slow = request_async("media.probe", parse(R"({"path":"/x.mp4"})"));
  auto fast = request_async("saveClip");
  auto refused = request_async("applySettings", json::Value(json::Object{}));
  EXPECT_EQ(fast.get().value(), parse(R"({"which":"save"})"));
  auto r = refused.get();
  ASSERT_TRUE(r.error().remote_error());
  EXPECT_EQ(r.error().text(), "no");
  EXPECT_EQ(slow.get().value(), parse(R"({"which":"probe"})"));
}

// Typed parameters are turned into JSON before anything is queued. A path that is not UTF-8 fails
// in that step with an error of its own kind, and the record shows only the three lines of the
// handshake.
TEST_F(RecorderLink, ParamsThatCannotBeWrittenAreRefusedBeforeSending) {
  script("{}");
  start();
  ASSERT_TRUE(connected());
  rpc::ProbeParams params{std::filesystem::path(std::string("/clips/\xff.mp4"))};
  auto r = rt.block_on(client->request("media.probe", params));
  ASSERT_TRUE(r.error().params_error());
  EXPECT_EQ(r.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(recorded().size(), 3u);
}

TEST_F(RecorderLink, StatusJsonThroughASessionsLife) {
  script(R"({"methods":{"applySettings":{"after":[
      {"notify":"state","params":{"state":"idle"}},
      {"notify":"perfSample","params":{"captureFps":60,"encodeFps":60,"encodeLatencyMs":3.5,"droppedFrames":2,"bufferMb":12,"bufferSeconds":30}}]}}})");
  // A status with nothing in it still writes all its members, as null, so a reader can count on
  // finding them.
  EXPECT_EQ(recorder_status_to_json(RecorderStatus{}),
            R"({"connected":false,"recorderVersion":null,"state":null,"capabilities":null,"perf":null,"lastError":null})");
  start();
  // The notifications follow the answer that completes the handshake, so perf may arrive after the
  // connection; waiting for both avoids reading too early.
  ASSERT_TRUE(host->wait_status([](const RecorderStatus& s) { return s.connected && s.perf; }));
  auto live = recorder_status_to_json(client->status());
  EXPECT_TRUE(live.starts_with(R"({"connected":true,"recorderVersion":"fake-recorder 1.0","state":{"state":"idle","game":null,"encoder":null,"softwareEncoder":false,"message":null,"session":null},"capabilities":{"gpus":[{"name":"Fake GPU")")) << live;
  // The script gives whole numbers such as 60, but the fields that hold fractions are written as
  // 60.0, while droppedFrames stays an integer.
  EXPECT_TRUE(live.ends_with(R"("perf":{"captureFps":60.0,"encodeFps":60.0,"encodeLatencyMs":3.5,"droppedFrames":2,"bufferMb":12.0,"bufferSeconds":30.0},"lastError":null})")) << live;
  client->request_stop();
  ASSERT_TRUE(wait_stopped());
  // After the end the version and the capabilities remain from the last session; state and perf,
  // which describe a live recorder, go back to null.
  auto ended = recorder_status_to_json(client->status());
  EXPECT_TRUE(ended.starts_with(R"({"connected":false,"recorderVersion":"fake-recorder 1.0","state":null,"capabilities":{)")) << ended;
  EXPECT_TRUE(ended.ends_with(R"("perf":null,"lastError":null})")) << ended;
}

// No script is set, so the fake uses its own defaults, and these answer the media methods with
// ffmpeg and ffprobe.
TEST_F(RecorderLink, MediaRequestsAreServedForRealOnRealFiles) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  auto video = dir.path() / "clip.mp4";
  std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=30:duration=2 "
                     "-f lavfi -i sine=duration=2 -c:v mpeg4 -c:a aac -shortest '" + video.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  start();
  ASSERT_TRUE(connected());

  auto probed = rt.block_on(client->request("media.probe", rpc::ProbeParams{video}));
  ASSERT_TRUE(probed) << probed.error().text();
  auto info = rpc::media_info_from_value(probed.value());
  ASSERT_TRUE(info) << info.error().to_string();
  EXPECT_EQ(info->path, video);
  EXPECT_EQ(info->width, 320u);
  EXPECT_EQ(info->height, 240u);
  EXPECT_DOUBLE_EQ(info->fps, 30.0);
  EXPECT_EQ(info->video_codec, "mpeg4");
  EXPECT_EQ(info->audio_tracks, 1u);
  // The container's duration need not be exactly that of the two streams, so 100 ms either way are
  // allowed.
  EXPECT_NEAR(static_cast<double>(info->duration_ms), 2000.0, 100.0);
  EXPECT_EQ(info->size_bytes, std::filesystem::file_size(video));

  auto thumb = dir.path() / "thumb.jpg";
  auto made = rt.block_on(client->request("media.thumbnail", rpc::ThumbnailParams{video, thumb, 500, 160}));
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_GT(std::filesystem::file_size(thumb), 0u);

  auto part = dir.path() / "part.mp4";
  auto trimmed = rt.block_on(client->request("media.trim", rpc::TrimParams{video, part, 500, 1500}));
  ASSERT_TRUE(trimmed) << trimmed.error().text();
  auto cut = rpc::media_info_from_value(trimmed.value());
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->path, part);
  // Asks for the range from 500 to 1500 ms but checks only that the part is neither empty nor as
  // long as the 2000 ms source, because a cut need not fall on the exact millisecond.
  EXPECT_GT(cut->duration_ms, 0u);
  EXPECT_LT(cut->duration_ms, 2000u);

  auto missing = rt.block_on(client->request("media.probe", rpc::ProbeParams{dir.path() / "nope.mp4"}));
  // The recorder answered and refused; this is not a failure of the link.
  ASSERT_TRUE(missing.error().remote_error());
}

// Here the parameters are already a JSON value, so the bad text is found only when the session
// writes the line. The caller reads Disconnected although the connection stays up, and the reason
// goes to standard error.
TEST_F(RecorderLink, ARequestThatCannotBeWrittenFailsAloneAndTheRecorderStays) {
  script("{}");
  start();
  ASSERT_TRUE(connected());
  json::Object bad;
  bad.set("name", std::string("\xff\xfe"));
  testing::internal::CaptureStderr();
  auto r = request("setRecording", json::Value(std::move(bad)));
  auto err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.error().recorder_error());
  EXPECT_EQ(*r.error().recorder_error(), RecorderError::Disconnected);
  EXPECT_NE(err.find("no se pudo enviar la petición al recorder: setRecording: "), std::string::npos) << err;
  auto next = request("saveClip");
  ASSERT_TRUE(next) << next.error().debug_text();
  EXPECT_TRUE(client->status().connected);
  // The id of the refused request is used up all the same.
  EXPECT_EQ(recorded().back().find("id")->as_uint(), 5u);
}

// The fake leaves right after the handshake, so the supervisor starts one session after another.
// Both the numbering and the token start afresh with each, and an answer or a token from an
// earlier process cannot fit a later one.
TEST_F(RecorderLink, EverySessionHasItsOwnTokenAndNumbersFromOne) {
  script(R"({"methods":{"applySettings":{"after":[{"exit":1}]}}})");
  start();
  ASSERT_TRUE(poll_until([&] {
    int hellos = 0;
    for (auto& m : recorded_methods()) hellos += m == "hello";
    return hellos >= 2;
  }));
  std::vector<std::string> tokens;
  for (auto& line : recorded()) {
    if (line.find("method")->as_string() != "hello") continue;
    EXPECT_EQ(line.find("id")->as_uint(), 1u);
    tokens.push_back(line.find("params")->find("token")->as_string());
  }
  ASSERT_GE(tokens.size(), 2u);
  EXPECT_NE(tokens[0], tokens[1]);
}

TEST_F(RecorderLink, AfterSessionsLongerThanAMinuteTheBackoffStaysAtOneSecond) {
  // At 1/50 a session that stays 1.5 s has lasted 75 s. (A finer scale
  // would squeeze the connect and handshake limits too: on a busy machine a
  // slow start then ended a session early and doubled the backoff.)
  script(R"({"methods":{"applySettings":{"after":[{"sleepMs":1500},{"exit":1}]}}})");
  start();
  ASSERT_TRUE(poll_until([&] {
    std::lock_guard lock(backoff_mutex);
    return backoffs.size() >= 3;
  }));
  std::lock_guard lock(backoff_mutex);
  // A session that lasted over a minute resets the backoff. Without the reset the three waits
  // would read 1, 2, 4.
  EXPECT_EQ(std::vector<long>(backoffs.begin(), backoffs.begin() + 3), (std::vector<long>{1, 1, 1}));
}

TEST_F(RecorderLink, TheDemoScriptDrivesTheStatusAndTheHost) {
  std::ifstream in(std::filesystem::path(TALVO_SOURCE_DIR) / "tools" / "fake-recorder" / "demo.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  script(text);
  start();
  // The three parts arrive in separate messages, so the test waits for one status that has them
  // all.
  ASSERT_TRUE(host->wait_status([](const RecorderStatus& s) { return s.connected && s.state && s.perf; }));
  EXPECT_EQ(client->status().state->state, rpc::RecorderState::Recording);
  ASSERT_TRUE(request("saveClip", parse(R"({"seconds":null})")));
  ASSERT_TRUE(host->wait_until([](const auto& calls) {
    for (auto& c : calls)
      if (c.method == "clipFailed") return true;
    return false;
  }));
}

// Hello is held for 60 ms so that the three requests are made before the handshake ends. They are
// kept and sent afterwards in the order they were made: the handshake uses ids 1 to 3, and line i,
// counted from 0, carries id i + 1.
TEST_F(RecorderLink, RequestsMadeDuringTheHandshakeWaitAndGoOutInOrderAfterIt) {
  script(R"({"methods":{"hello":{"delayMs":60}}})");
  start();
  auto a = request_async("saveClip", parse(R"({"seconds":null})"));
  auto b = request_async("setRecording", parse(R"({"enabled":true})"));
  auto c = request_async("setSession", parse(R"({"active":false})"));
  EXPECT_TRUE(a.get() && b.get() && c.get());
  auto lines = recorded();
  ASSERT_EQ(lines.size(), 6u);
  for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(lines[i].find("id")->as_uint(), i + 1);
  EXPECT_EQ(recorded_methods(), (std::vector<std::string>{"hello", "getCapabilities", "applySettings", "saveClip",
                                                          "setRecording", "setSession"}));
}

TEST_F(RecorderLink, ARequestOutlivedByALongHandshakeTimesOutAndIsStillSentLater) {
  // Each handshake step stays well under its 600 ms, the whole handshake
  // does not.
  script(R"({"methods":{"hello":{"delayMs":300},"getCapabilities":{"delayMs":300},"applySettings":{"delayMs":300},
      "saveClip":{"result":"late"}}})");
  start();
  // The limit runs from the moment the request is made, not from when it is sent. The handshake
  // needs 3 * 300 = 900 ms and the caller gives up at 600. The queued request still goes out
  // afterwards, and its answer finds nobody waiting.
  auto early = request("saveClip", parse(R"({"seconds":null})"));
  ASSERT_TRUE(early.error().recorder_error());
  EXPECT_EQ(*early.error().recorder_error(), RecorderError::Timeout);
  ASSERT_TRUE(connected());
  auto next = request("setRecording", parse(R"({"enabled":true})"));
  ASSERT_TRUE(next);
  EXPECT_EQ(recorded_methods(), (std::vector<std::string>{"hello", "getCapabilities", "applySettings", "saveClip",
                                                          "setRecording"}));
  EXPECT_TRUE(client->status().connected);
}

TEST_F(RecorderLink, AnEmptyRecorderPathFailsEverySessionAsNotFound) {
  start("", 0.001);
  ASSERT_TRUE(host->wait_status([](const RecorderStatus& s) { return s.last_error.has_value(); }));
  // The message ends in the path, and here there is none to show.
  EXPECT_EQ(host->statuses().front().last_error, "no se encontró ");
}

TEST_F(RecorderLink, AStopDuringTheBackoffEndsTheSupervisorWithoutAnotherSession) {
  // Real-time back-off (1 s): only the wake can end this wait early.
  start(dir.path() / "no-such-recorder", 1.0);
  ASSERT_TRUE(host->wait_until([](const auto& calls) { return !calls.empty(); }));
  // The status of the failed session is published before the backoff is reported, so the test
  // waits for both and stops the client only once the wait is due to begin.
  ASSERT_TRUE(poll_until([&] {
    std::lock_guard lock(backoff_mutex);
    return !backoffs.empty();
  }));
  client->request_stop();
  ASSERT_TRUE(wait_stopped());
  // One status means one session: the stop ended the wait and no further attempt was made.
  EXPECT_EQ(host->statuses().size(), 1u);
}

// Runs the supervisor directly, without a client, so that the stop is set before its first step.
// It has to return on its own, since block_on waits for it.
TEST(RecorderSupervisor, AStopSetBeforeItRunsStartsNoSession) {
  async::Runtime rt(1);
  auto host = std::make_shared<test::RecordingHost>();
  auto shared = std::make_shared<RecorderShared>();
  shared->request_stop();
  auto [tx, rx] = async::make_channel<RecorderCommand>();
  RecorderContext ctx{fake_recorder(), host, std::make_shared<SharedStatus>(), shared, {}};
  rt.block_on(run_supervisor(std::move(ctx), std::move(rx)));
  EXPECT_TRUE(host->calls().empty());
  // The supervisor took the receiving end and let it go on returning, so later senders can tell
  // that nobody listens.
  EXPECT_TRUE(tx.is_closed());
}

TEST_F(RecorderLink, ALineWithoutEndPastSixteenMiBEndsTheSessionALongOneBelowDoesNot) {
  // A 2 MiB notification goes through; then 16 MiB and one byte without a
  // line end: the session ends over it and a new one follows.
  std::string name(2 << 20, 'n');
  // The limit is 16 * 1024 * 1024 = 16777216 bytes, and the filler is one more with no line end.
  // The 2 MiB name before it is a long but complete line and must arrive whole.
  script(R"({"methods":{"saveClip":{"noAnswer":true,"before":[
      {"notify":"gameEvent","params":{"kind":"kill","game":{"id":"g","name":")" + name + R"("}}},
      {"fill":16777217}]}}})");
  start();
  ASSERT_TRUE(connected());
  testing::internal::CaptureStderr();
  auto r = request("saveClip");
  ASSERT_FALSE(r);
  auto s = disconnected_after_connect();
  auto err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->last_error, std::string(kLineTooLong));
  EXPECT_NE(err.find(std::string(kLineTooLong) + "\n"), std::string::npos) << err;
  auto events = host->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].first, "gameEvent");
  EXPECT_EQ(events[0].second.find("game")->find("name")->as_string().size(), name.size());
  // The supervisor starts the recorder again and it connects.
  EXPECT_TRUE(host->wait_until(
      [](const auto& calls) {
        // Counts changes from unconnected to connected. Several statuses may be published during
        // one connection, and counting those would reach two without a restart.
        int connections = 0;
        bool was = false;
        for (auto& c : calls) {
          if (c.kind != test::RecordingHost::Call::Kind::Status) continue;
          if (c.status.connected && !was) ++connections;
          was = c.status.connected;
        }
        return connections >= 2;
      },
      60s));
}

TEST_F(RecorderLink, OnlyTheStartedRecorderIsAcceptedOnThePipe) {
  // Another process of the same user connects first, while the recorder
  // waits: it is turned away without a byte (the token travels in the first
  // request) and the recorder's own connection is served.
  script(R"({"beforeConnect":[{"sleepMs":1500}]})");
  // Runs in real time: the recorder connects only after 1.5 s, and the scaled connect limit of 300
  // ms would end the session before that.
  start(fake_recorder(), 1.0);
  std::filesystem::path pipe;
  ASSERT_TRUE(poll_until([&] {
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("talvo-rec-")) pipe = e.path();
    return !pipe.empty();
  }));
  // A plain socket opened by the test itself. It belongs to the same user as the recorder, so only
  // the process id tells the two apart.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and one byte is left out of the copy, so the path stays terminated.
  std::strncpy(addr.sun_path, pipe.c_str(), sizeof(addr.sun_path) - 1);
  testing::internal::CaptureStderr();
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << std::strerror(errno);
  // Bounds the read, so that a link which left this connection open would not hang the test.
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  std::string received;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the link closed the connection and a negative value a reset or the time limit;
    // either way nothing more is coming.
    if (n <= 0) break;
    received.append(buf, static_cast<std::size_t>(n));
    if (received.find('\n') != std::string::npos) break;
  }
  ::close(fd);
  EXPECT_EQ(received, "") << "the intruder was sent a request";
  ASSERT_TRUE(connected());
  auto err = testing::internal::GetCapturedStderr();
  // The rejected process is the test, so its own id must appear in the message.
  EXPECT_NE(err.find("recorder: conexión rechazada en el pipe: el proceso " + std::to_string(::getpid()) +
                     " no es el recorder lanzado"),
            std::string::npos)
      << err;
  // The recorder's connection starts with a normal handshake; the refused one used up neither the
  // session nor its first request.
  EXPECT_EQ(recorded_methods().front(), "hello");
}
