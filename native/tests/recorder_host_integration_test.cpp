// The core with the real recorder link against the fake recorder over a real
// pipe: what the recorder reports becomes library rows, page events and
// notices, and the commands reach the recorder. The link's limits run on a
// scale of 1/100; the tests wait for conditions, never for a fixed time.

#include "app_support.hpp"
#include "library/library_counts.hpp"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "app/client_link.hpp"
#include "app/lifecycle.hpp"
#include "app/setup.hpp"
#include "async/runtime.hpp"
#include "library/clip_rows.hpp"
#include "support/stderr_file.hpp"
#include "support/temp_runtime_dir.hpp"

namespace app = talvo::app;
namespace json = talvo::json;
namespace library = talvo::library;
using Kind = talvo::shell::Reply::Kind;

namespace {

std::filesystem::path fake_recorder() {
  return std::filesystem::path(TALVO_BINARY_DIR) / "tools" / "fake-recorder" / "talvo-fake-recorder";
}

// Runs the shell's own lookup and reads its exit status: 0 means the tool was found, anything else
// that it was not. The name goes into the command line unquoted, so callers pass plain tool names.
bool on_path(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Tests call script(), then start(), then connected(), and only then call(). The members are
// declared in the order they depend on each other: `app` is built from the shell, the desktop and
// the runtime's executors, so it comes after them and is destroyed before them.
class CoreWithRecorder : public ::testing::Test {
 protected:
  void TearDown() override {
    // The link is stopped while the runtime still runs, because its shutdown work needs the
    // executor. With the context stopped first, that work would have nothing to run it.
    app::stop_recorder_link(app, std::chrono::seconds(20));
    // Nothing may run while `app` goes; the runtime itself goes after it.
    rt->context().stop();
  }

  // Must come before start(): the recorder process finds its script through this environment
  // variable. The temporary stream is destroyed at the end of its statement, so the file is
  // complete on disk before its path is announced.
  void script(std::string_view text) {
    std::ofstream(runtime_dir.path() / "script.json") << text;
    ::setenv("TALVO_FAKE_RECORDER_SCRIPT", (runtime_dir.path() / "script.json").c_str(), 1);
  }

  // Stores the settings in the database before setup() opens the same data folder, so the core
  // comes up with its clip folder inside the temporary one. A failed ASSERT here leaves only this
  // helper; the test body goes on and fails at connected().
  void start() {
    app::SetupOptions options;
    options.data_dir = temp / "data";
    options.start_recorder = [this](std::shared_ptr<app::RecorderHost> host) {
      talvo::recorder::RecorderOptions o;
      // At this factor a limit of 30 s waits 300 ms.
      o.time.factor = 0.01;
      return app::start_client_link(rt->executor(), fake_recorder(), std::move(host), o);
    };
    auto s = talvo::settings::default_settings();
    s.recorder.clip_folder = temp / "clips";
    auto db = talvo::db::open_database(temp / "data" / "talvo.db");
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(talvo::db::set_setting(**db, "app", json::to_text(s).value()).ok());
    ASSERT_TRUE(app::setup(app, options).ok());
  }

  bool connected() {
    return shell
        .wait_event("recorder://status", [](const json::Value& v) { return v.find("connected")->as_bool(); })
        .has_value();
  }

  // Sends a command through the core's own dispatcher and blocks until it is answered. The wait
  // has no limit, so a command that is never answered hangs the test instead of failing it.
  talvo::apptest::CallReply call(std::string_view command, std::string_view args = "{}") {
    talvo::shell::Invoke invoke;
    invoke.command = std::string(command);
    invoke.args = json::parse(args).value();
    // A promise can only be moved. Sharing it keeps the responder's lambda copyable and the
    // promise alive until the reply is set, on whichever thread that happens.
    auto promise = std::make_shared<std::promise<talvo::shell::Reply>>();
    auto future = promise->get_future();
    talvo::shell::Responder responder([promise](talvo::shell::Reply r) { promise->set_value(std::move(r)); });
    EXPECT_TRUE(app::handle_invoke(app, bodies, std::move(invoke), responder));
    return talvo::apptest::normalized(future.get());
  }

  talvo::test::TempRuntimeDir runtime_dir;
  talvo::libtest::TempFolder temp;
  talvo::apptest::FakeShell shell;
  talvo::apptest::FakeDesktop desktop;
  std::unique_ptr<talvo::async::Runtime> rt = std::make_unique<talvo::async::Runtime>(3);
  app::Application app{shell, desktop, rt->executor(), rt->executor()};
  app::CommandBodies bodies = app::default_bodies();
};

}  // namespace

TEST_F(CoreWithRecorder, SavedClipBecomesARowAnEventAndANotice) {
  auto clip = temp.write("clips/a.mp4");
  // The notification stands under "after", so it follows the answer to saveClip. The path goes
  // through the JSON writer to be quoted and escaped properly, which is why the literal is split
  // around it.
  script(R"({"methods":{"saveClip":{"after":[{"notify":"clipSaved","params":{"id":"c1","path":)" +
         json::to_string(json::Value(clip.string())) +
         R"(,"thumbnailPath":null,"createdAt":1,"durationMs":65000,"width":1920,"height":1080,"fps":60.0,)"
         R"("sizeBytes":10,"videoCodec":"h264","audioTracks":1,"game":null,"trigger":"hotkey","markers":[]}}]}}})");
  start();
  ASSERT_TRUE(connected());
  auto reply = call("save_clip_now");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  auto changed = shell.wait_event("library://changed", [](const json::Value&) { return true; });
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->find("reason")->as_string(), "clipSaved");
  EXPECT_EQ(changed->find("clip")->find("id")->as_string(), "c1");
  // The row is read as soon as the event is seen, with no further waiting, so the core has to
  // store a clip before it announces it.
  auto row = library::load_clip(*app.state()->db, "c1");
  ASSERT_TRUE(row.ok() && row->has_value());
  EXPECT_EQ((*row)->path, clip);
  // The notice follows the event.
  for (int i = 0; i < 10000; ++i) {
    {
      // The lock covers only the check and is released before the sleep; held across it, it would
      // keep the notice from being added.
      std::lock_guard lock(desktop.mutex);
      if (!desktop.overlay.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lock(desktop.mutex);
  ASSERT_EQ(desktop.overlay.size(), 1u);
  // 65000 ms are 65 s, shown as one minute and five seconds.
  EXPECT_EQ(desktop.overlay[0].detail, "1:05");
}

TEST_F(CoreWithRecorder, ABurstOfThreeHundredSavedClipsIsStoredWhole) {
  std::string notes;
  // Ids run from b0 to b299 and createdAt from 1 to 300, so b299 is the newest clip. The ids and
  // paths all differ, so a stored clip cannot hide a lost one in the final count.
  for (int i = 0; i < 300; ++i) {
    auto clip = temp.write("clips/b" + std::to_string(i) + ".mp4");
    if (i) notes += ",";
    notes += R"({"notify":"clipSaved","params":{"id":"b)" + std::to_string(i) + R"(","path":)" +
             json::to_string(json::Value(clip.string())) +
             R"(,"thumbnailPath":null,"createdAt":)" + std::to_string(1 + i) +
             R"(,"durationMs":1000,"width":1920,"height":1080,"fps":60.0,"sizeBytes":10,"videoCodec":"h264",)"
             R"("audioTracks":1,"game":null,"trigger":"auto","markers":[]}})";
  }
  script(R"({"methods":{"saveClip":{"after":[)" + notes + "]}}}");
  start();
  ASSERT_TRUE(connected());
  ASSERT_EQ(call("save_clip_now").kind, Kind::Json);
  // The newest is always announced, once every one before it is stored.
  ASSERT_TRUE(shell.wait_event("library://changed", [](const json::Value& v) {
    // A change event may carry no clip object, so its presence and type are checked before its id
    // is read.
    const auto* clip = v.find("clip");
    return clip && clip->is_object() && clip->find("id")->as_string() == "b299";
  }));
  auto counts = library::query_library_counts(*app.state()->db);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->all, 300u);
}

// The single error object answers both applySettings calls: the one in the handshake and the one
// caused by update_settings. Neither refusal stops the core from connecting or from keeping the
// new settings.
TEST_F(CoreWithRecorder, RejectedSettingsBecomeWarnings) {
  script(R"({"methods":{"applySettings":{"error":{"code":-32000,"message":"fps no soportado"}}}})");
  start();
  // The handshake's own applySettings.
  auto first = shell.wait_event("recorder://warning", [](const json::Value&) { return true; });
  ASSERT_TRUE(first.has_value());
  // Compares the written text, so the order of the keys counts as well.
  EXPECT_EQ(json::to_string(*first), R"({"kind":"settings","message":"fps no soportado"})");
  ASSERT_TRUE(connected());

  auto s = app.state()->current_settings();
  s.recorder.fps = 30;
  auto reply = call("update_settings", "{\"settings\":" + json::to_text(s).value() + "}");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  // Counted right after the reply without waiting, so the second warning has to be published
  // before update_settings answers.
  EXPECT_EQ(shell.events("recorder://warning").size(), 2u);
  EXPECT_EQ(app.state()->current_settings().recorder.fps, 30u);
}

TEST_F(CoreWithRecorder, TrimWritesARealFileBesideTheSource) {
  if (!on_path("ffmpeg") || !on_path("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  std::filesystem::create_directories(temp / "clips");
  auto source = temp / "clips" / "Game.mp4";
  std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=3:size=320x240:rate=30 -pix_fmt yuv420p '" +
                     source.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  script("{}");
  start();
  ASSERT_TRUE(connected());
  // The row is inserted directly, without a clipSaved notification; trim_clip finds its source
  // file through this row. The source lasts 3000 ms, so both ranges cut below lie inside it.
  library::Clip c;
  c.id = "src";
  c.kind = "clip";
  c.path = source;
  c.trigger = "hotkey";
  c.markers = {{"kill", "a", 500}, {"kill", "b", 2500}};
  ASSERT_TRUE(library::insert_clip(*app.state()->db, c).ok());

  auto reply = call("trim_clip", R"({"id":"src","startMs":1000,"endMs":2000})");
  ASSERT_EQ(reply.kind, Kind::Json) << reply.error;
  std::filesystem::path out = reply.value.find("path")->as_string();
  EXPECT_EQ(out, temp / "clips" / "Game (recorte).mp4");
  EXPECT_TRUE(std::filesystem::is_regular_file(out));
  ASSERT_FALSE(reply.value.find("thumbnailPath")->is_null());
  EXPECT_TRUE(std::filesystem::is_regular_file(reply.value.find("thumbnailPath")->as_string()));
  EXPECT_GT(reply.value.find("durationMs")->as_uint(), 0u);
  // Read without waiting: the event must already be out when the command answers.
  EXPECT_EQ(shell.events("library://changed").back().payload.find("reason")->as_string(), "trimmed");

  // The first trim has taken "Game (recorte).mp4", so the second result gets a number instead of
  // overwriting it.
  auto again = call("trim_clip", R"({"id":"src","startMs":0,"endMs":1000})");
  ASSERT_EQ(again.kind, Kind::Json) << again.error;
  EXPECT_EQ(again.value.find("path")->as_string(), (temp / "clips" / "Game (recorte 2).mp4").string());
}

namespace {

// The counts of "recorder: se descartaron N notificaciones «kind»" lines.
uint64_t dropped(const std::string& err, std::string_view kind) {
  uint64_t total = 0;
  std::string tail = std::string(" notificaciones «") + std::string(kind) + "»";
  // Each pass finds the next line start and moves `at` past the prefix, so the search goes forward
  // even when a line is skipped.
  for (std::size_t at = 0; (at = err.find("recorder: se descartaron ", at)) != std::string::npos;) {
    at += std::strlen("recorder: se descartaron ");
    std::size_t end = err.find(tail, at);
    // The tail may belong to a later line. If a line break comes before it, this line counts
    // another kind and is skipped. On a last line without a break, find gives npos, which is
    // larger than any position, so the line still counts.
    if (end == std::string::npos || err.find('\n', at) < end) continue;
    total += std::stoull(err.substr(at, end - at));
  }
  return total;
}

}  // namespace

TEST_F(CoreWithRecorder, FloodsOfNotificationsAreBoundedAndCommandsStillAnswer) {
  // Four floods at 20,000 a second for 3 s, one per kind: status-like ones
  // coalesce, repeated ones are let through at a bounded rate and the rest
  // counted on standard error.
  auto record = runtime_dir.path() / "lines.txt";
  // Closes the notification object it is appended to. At this rate one flood comes to at most
  // about 60,000 notifications.
  std::string flood = R"(,"perSecond":20000,"forMs":3000})";
  script(R"({"record":)" + json::to_string(json::Value(record.string())) + R"(,"methods":{"saveClip":{"after":[
      {"notify":"perfSample","params":{"captureFps":60,"encodeFps":60,"encodeLatencyMs":3.5,"droppedFrames":2,"bufferMb":12,"bufferSeconds":30})" + flood + R"(,
      {"notify":"state","params":{"state":"idle"})" + flood + R"(,
      {"notify":"warning","params":{"kind":"diskLow","message":"poco espacio"})" + flood + R"(,
      {"notify":"clipFailed","params":{"reason":"sin espacio"})" + flood + R"(]}}})");
  talvo::test::StderrToFile err(temp / "stderr.txt");
  start();
  ASSERT_TRUE(connected());
  auto began = std::chrono::steady_clock::now();
  // Drops the events of the handshake, so the counts below cover only what comes after the floods
  // are asked for.
  shell.clear();
  ASSERT_EQ(call("save_clip_now").kind, Kind::Json);

  // Commands that go to the recorder and back keep their answers coming.
  for (int i = 0; i < 5; ++i) {
    auto r = call("suspend_hotkeys", i % 2 ? R"({"suspended":false})" : R"({"suspended":true})");
    ASSERT_EQ(r.kind, Kind::Json) << r.error;
  }

  // What each flood sent, once all four have ended.
  std::map<std::string, uint64_t> sent;
  // The record file grows while it is read, so each pass starts again from an empty map. A line
  // caught half written does not parse and is picked up in a later pass. The loop gives up after
  // 2400 waits of 50 ms, two minutes.
  for (int i = 0; i < 2400 && sent.size() < 4; ++i) {
    sent.clear();
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
      auto v = json::parse(line);
      if (v && v->find("flooded")) sent[v->find("method")->as_string()] = v->find("flooded")->as_uint();
    }
    if (sent.size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(sent.size(), 4u) << "the floods did not end";
  for (const auto& [method, n] : sent) EXPECT_GT(n, 1000u) << method;

  // Every warning and failure sent is either passed on or counted as dropped.
  auto accounted = [&](std::string_view event, std::string_view kind) {
    return shell.events(event).size() + dropped(err.text(), kind);
  };
  for (int i = 0; i < 2400; ++i) {
    // Stops at "at least" rather than "equal": counting too many also ends the wait, and the exact
    // comparisons below then fail.
    if (accounted("recorder://warning", "warning diskLow") >= sent["warning"] &&
        accounted("recorder://clip-failed", "clipFailed sin espacio") >= sent["clipFailed"])
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(accounted("recorder://warning", "warning diskLow"), sent["warning"]);
  EXPECT_EQ(accounted("recorder://clip-failed", "clipFailed sin espacio"), sent["clipFailed"]);

  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // A burst let through at once plus a steady rate, with one second to spare. After 5 s a warning
  // may have appeared 10 + 0.5 * 6 = 13 times and a status 1 + 4 * 6 = 25 times.
  auto bound = [&](double burst, double rate) { return static_cast<std::size_t>(burst + rate * (seconds + 1)); };
  EXPECT_LE(shell.events("recorder://status").size(), bound(1, 4));
  EXPECT_LE(shell.events("recorder://warning").size(), bound(10, 0.5));
  EXPECT_LE(shell.events("recorder://clip-failed").size(), bound(10, 0.5));
  {
    std::lock_guard lock(desktop.mutex);
    EXPECT_LE(desktop.overlay.size(), bound(10, 0.5));
  }
  // The newest status is always published.
  EXPECT_TRUE(shell.wait_event("recorder://status", [](const json::Value& v) {
    auto* perf = v.find("perf");
    auto* state = v.find("state");
    return perf && !perf->is_null() && state && !state->is_null();
  }));
}
