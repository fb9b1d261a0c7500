// The program's update sequence around the client: states, progress, the busy
// guard, installation end to end on loopback, and the automatic tasks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/fake_update_host.hpp"
#include "support/loopback_http.hpp"
#include "support/minisign_signer.hpp"
#include "updates/check.hpp"
#include "updates/install.hpp"
#include "updates/tasks.hpp"

using namespace talvo;
using namespace talvo::updates;
using namespace std::chrono_literals;
using talvo::testing::bytes_of;
using talvo::testing::FakeUpdateHost;
using talvo::testing::HttpAnswer;
using talvo::testing::LoopbackHttpServer;
using talvo::testing::SigningKey;

namespace {

// Recorded events read as event name, space, JSON payload, so this prefix is put before the JSON
// expected in each comparison.
const std::string kState = "update://state ";

// Gives each test its own folder, loopback server, signing key and fake host. A typical test calls
// offer() to publish a release, runs update_check() or update_install(), then compares the
// returned state with the events drained by take_events().
class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer that outlives the
    // call, not a temporary.
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-updates-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(templ.data()));
    dir = templ;
    // Installers are written under TMPDIR: keep them inside this test's folder.
    old_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
    // The file exists only once an installer has run, so its absence shows that nothing was
    // executed.
    marker = dir / "installed";
    // The installer is a real shell script that writes its own arguments to the marker, which lets
    // a test check both that it ran and how it was called.
    installer = "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n";
    // The first three timings are the delay before the first automatic check, the gap between
    // checks and the wait before each installation attempt. The automatic tasks test expects these
    // same values.
    host = std::make_shared<FakeUpdateHost>(config(), UpdateTimings{30s, 4h, 60s, 0ns, 250ms});
  }
  void TearDown() override {
    host->clear_timers();
    // An empty saved value stands for a variable that was not set, so it is removed again instead
    // of being left pointing at the deleted folder.
    if (old_tmpdir.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", old_tmpdir.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
  // The installed version is 0.2.2, so offers of 0.3.0 are newer and 0.2.2 or 0.1.0 are not. Plain
  // http is allowed because the test server speaks nothing else.
  UpdaterConfig config() {
    UpdaterConfig c;
    c.endpoints = {server.url("/updates/latest.json")};
    c.pubkey = key.public_base64();
    c.current_version = "0.2.2";
    c.allow_loopback_http = true;
    return c;
  }
  // Serves a feed offering `version` with the installer signed by `signer`.
  void offer(const std::string& version, const std::string& body, const SigningKey& signer,
             const std::optional<std::string>& notes = std::nullopt) {
    // The version goes into the signed comment without a prefix while the feed below says "v" plus
    // the version. Both must name the same release for the download to be accepted.
    auto sig = signer.sign_base64(bytes_of(body), "timestamp:1\tversion:" + version);
    // After the body come the flag that announces its length and, last, the size of the pieces it
    // is sent in.
    server.answer("/installer.run", HttpAnswer{200, "OK", body, true, {}, 0});
    // Notes are pasted into the JSON without escaping, so they must not contain quotes or
    // backslashes. Absent notes become a bare null.
    std::string n = notes ? "\"" + *notes + "\"" : "null";
    server.answer("/updates/latest.json",
                  HttpAnswer{200, "OK",
                             R"({"version":"v)" + version + R"(","notes":)" + n +
                                 R"(,"platforms":{"linux-x86_64":{"url":")" + server.url("/installer.run") +
                                 R"(","signature":")" + sig + R"("}}})",
                             true, {}, 0});
  }
  // Returns an empty string when the marker is missing, which wait_for_marker() relies on while
  // polling.
  std::string read_marker() {
    std::ifstream in(marker);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits for the detached installer to write its marker.
  bool wait_for_marker() {
    // The shell creates the file before echo fills it, so existence is not enough. The first loop
    // waits up to 400 x 25 ms = 10 s for the file, the second up to 1 s more for its contents.
    for (int i = 0; i < 400 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(25ms);
    for (int i = 0; i < 40 && read_marker().empty(); ++i) std::this_thread::sleep_for(25ms);
    return std::filesystem::exists(marker);
  }

  std::filesystem::path dir, marker;
  std::string old_tmpdir;
  std::string installer;
  LoopbackHttpServer server;
  // A new key pair for each test: config() trusts its public half, so a signature from any other
  // generated key must be refused.
  SigningKey key = SigningKey::generate();
  std::shared_ptr<FakeUpdateHost> host;
};

}  // namespace

TEST_F(UpdateFlow, StateCommandStartsIdle) { EXPECT_EQ(to_text(update_state(*host)), R"({"state":"idle"})"); }

TEST_F(UpdateFlow, CheckDownloadsAndKeepsTheVerifiedInstaller) {
  offer("0.3.0", installer, key, "Notas");
  auto state = update_check(*host);
  EXPECT_EQ(to_text(state), R"({"state":"ready","version":"0.3.0","notes":"Notas"})");
  // The feed's "v0.3.0" appears as "0.3.0" in every state. The 0.0 report comes before any data,
  // and the last event equals the returned state.
  EXPECT_EQ(host->take_events(), (std::vector<std::string>{
                                     kState + R"({"state":"checking"})",
                                     kState + R"({"state":"downloading","version":"0.3.0","progress":0.0})",
                                     kState + R"({"state":"ready","version":"0.3.0","notes":"Notas"})",
                                 }));
  // The downloaded update is shared state guarded by this mutex, so tests take the lock for every
  // direct access to it.
  std::lock_guard lock(host->updates().downloaded_mutex);
  ASSERT_TRUE(host->updates().downloaded);
  EXPECT_EQ(std::filesystem::file_size(host->updates().downloaded->installer.path()), installer.size());
  EXPECT_FALSE(host->updates().busy);
}

TEST_F(UpdateFlow, ProgressIsThrottledAndCountsTheChunkJustReceived) {
  // 64 KiB served in 16 KiB pieces gives about four chunks, enough for at least one report between
  // the initial 0.0 and ready.
  std::string body(64 * 1024, 'x');
  offer("0.3.0", body, key);
  // Every clock reading moves 100 ms: a report at most every third chunk.
  host->clock_step = 100ms;
  for (bool with_length : {true, false}) {
    SCOPED_TRACE(with_length);
    server.answer("/installer.run", HttpAnswer{200, "OK", body, with_length, {}, 16 * 1024});
    {
      // Without this reset the second pass would find the update already downloaded and answer
      // ready with no download. The braces release the lock before the check starts.
      std::lock_guard lock(host->updates().downloaded_mutex);
      host->updates().downloaded.reset();
    }
    ASSERT_EQ(std::string(state_name(update_check(*host))), "ready");
    auto events = host->take_events();
    // Four is the minimum: checking, the initial 0.0, one throttled report and ready.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[1], kState + R"({"state":"downloading","version":"0.3.0","progress":0.0})");
    // Looks only at the reports in between, skipping the first two events and the final ready.
    for (std::size_t i = 2; i + 1 < events.size(); ++i) {
      if (with_length) {
        // Matching "0." also rejects a report of 1.0: completion is told by the ready state.
        EXPECT_NE(events[i].find(R"("progress":0.)"), std::string::npos) << events[i];
        // The received chunk is added before the fraction is worked out, so a report after 16 of
        // 64 KiB says 0.25, never 0.0. The closing brace in the pattern keeps values such as 0.05
        // from matching.
        EXPECT_EQ(events[i].find(R"("progress":0.0})"), std::string::npos) << events[i];
      } else {
        // With no announced length there is no total to divide by, and -1.0 marks the progress as
        // unknown.
        EXPECT_EQ(events[i], kState + R"({"state":"downloading","version":"0.3.0","progress":-1.0})");
      }
    }
    EXPECT_NE(events.back().find(R"("state":"ready")"), std::string::npos);
  }
}

TEST_F(UpdateFlow, ADownloadFasterThanTheThrottleGoesStraightToReady) {
  offer("0.3.0", std::string(100000, 'x'), key);
  // The clock stands still, so the throttle interval never passes and no report follows the
  // initial 0.0.
  host->clock_step = 0ns;
  update_check(*host);
  auto events = host->take_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_NE(events[1].find(R"("progress":0.0)"), std::string::npos);
  EXPECT_NE(events[2].find(R"("state":"ready")"), std::string::npos);
}

TEST_F(UpdateFlow, NothingNewerIsUpToDate) {
  for (const char* version : {"0.2.2", "0.1.0"}) {
    SCOPED_TRACE(version);
    offer(version, installer, key);
    EXPECT_EQ(to_text(update_check(*host)), R"({"state":"upToDate"})");
    EXPECT_EQ(host->take_events(),
              (std::vector<std::string>{kState + R"({"state":"checking"})", kState + R"({"state":"upToDate"})"}));
  }
  // A 204 carries no document to parse and counts as nothing newer, not as a failed check.
  server.answer("/updates/latest.json", HttpAnswer{204, "No Content", "", true, {}, 0});
  EXPECT_EQ(to_text(update_check(*host)), R"({"state":"upToDate"})");
}

TEST_F(UpdateFlow, FailedChecksEndInTheErrorStateWithNothingKept) {
  auto other = SigningKey::generate();
  // The rows share one host, so each also shows that the failure before it left nothing behind: a
  // busy flag still set or an installer still kept would make the next check return early with the
  // wrong state.
  struct Case {
    std::string name;
    std::function<void()> serve;
    std::string message;
  } cases[] = {
      {"wrong key", [&] { offer("0.3.0", installer, other); },
       "the signature was made with key " + key_id_text(other.key_id) + ", not with the trusted key " +
           key_id_text(key.key_id)},
      {"tampered bytes",
       [&] {
         // The order matters: offer() signs and publishes the genuine bytes, then only the
         // installer's answer is replaced, so the feed still carries the signature of the
         // original.
         offer("0.3.0", installer, key);
         server.answer("/installer.run", HttpAnswer{200, "OK", installer + "touch /tmp/owned\n", true, {}, 0});
       },
       "signature verification failed"},
      {"missing installer",
       [&] {
         offer("0.3.0", installer, key);
         server.answer("/installer.run", HttpAnswer{404, "Not Found", "", true, {}, 0});
       },
       "Download request failed with status: 404 Not Found"},
      {"missing feed", [&] { server.answer("/updates/latest.json", HttpAnswer{404, "Not Found", "", true, {}, 0}); },
       "Could not fetch a valid release JSON from the remote"},
      {"malformed feed",
       [&] { server.answer("/updates/latest.json", HttpAnswer{200, "OK", R"({"version":"0.3"})", true, {}, 0}); },
       "unexpected end of input while parsing version number, expected major.minor.patch"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    auto state = update_check(*host);
    // Building the expected text from UpdateFailed leaves the JSON escaping of the message to the
    // same code that produces the state.
    std::string expected = to_text(UpdateFailed{c.message});
    EXPECT_EQ(to_text(state), expected);
    auto events = host->take_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), kState + expected);
    std::lock_guard lock(host->updates().downloaded_mutex);
    EXPECT_FALSE(host->updates().downloaded);
    EXPECT_FALSE(host->updates().busy);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(UpdateFlow, ACheckWhileOneRunsAnswersTheCurrentState) {
  offer("0.3.0", installer, key);
  // Setting the flag by hand imitates a check in progress without needing a second thread.
  host->updates().busy = true;
  set_update_state(*host, UpdateDownloading{"0.3.0", 0.5});
  // Drains the event that set_update_state() has just announced, so that the empty list below
  // speaks for the check alone.
  host->take_events();
  EXPECT_EQ(to_text(update_check(*host)), R"({"state":"downloading","version":"0.3.0","progress":0.5})");
  EXPECT_TRUE(host->take_events().empty());
  // The second caller must return before any request, so the server has seen nothing even though a
  // newer release is on offer.
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(UpdateFlow, AnUpdateAlreadyDownloadedIsReadyWithoutAskingTheFeed) {
  offer("0.3.0", installer, key);
  update_check(*host);
  // A newer release is published on purpose: the answer must still be 0.3.0, because the kept
  // installer is used before the feed is asked again.
  offer("0.4.0", installer, key);
  auto asked = server.seen().size();
  host->take_events();
  EXPECT_EQ(to_text(update_check(*host)), R"({"state":"ready","version":"0.3.0","notes":null})");
  // Ready is announced again, so a page that asks for a check gets an event even when nothing was
  // fetched.
  EXPECT_EQ(host->take_events(), (std::vector<std::string>{kState + R"({"state":"ready","version":"0.3.0","notes":null})"}));
  EXPECT_EQ(server.seen().size(), asked);
}

TEST_F(UpdateFlow, InstallWithNothingDownloadedFailsInTheUsersLanguage) {
  // The language code is compared exactly: "en" gives English, while "EN" falls to Spanish just as
  // "es" does.
  for (auto [lang, text] : {std::pair{"en", "There's no downloaded update to install"},
                            std::pair{"EN", "No hay ninguna actualización descargada para instalar"},
                            std::pair{"es", "No hay ninguna actualización descargada para instalar"}}) {
    SCOPED_TRACE(lang);
    host->language_value = lang;
    auto r = update_install(host);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), text);
  }
  EXPECT_TRUE(host->take_events().empty());
  // The missing download is noticed before the recorder is stopped, so a refused installation does
  // not interrupt a recording.
  EXPECT_EQ(host->recorder_stops, 0);
}

TEST_F(UpdateFlow, InstallsTheVerifiedInstallerAndEndsTheProcess) {
  offer("0.3.0", installer, key);
  ASSERT_EQ(std::string(state_name(update_check(*host))), "ready");
  host->take_events();
  // Success means only that the installation has begun. The rest goes on after the return, which
  // is why the tests wait for the host to end before looking at the outcome.
  ASSERT_TRUE(update_install(host));
  EXPECT_EQ(host->recorder_stops, 1);
  // Exactly one caller takes the update.
  auto second = update_install(host);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().to_string(), "No hay ninguna actualización descargada para instalar");
  ASSERT_TRUE(host->wait_for_end());
  // A successful start of the installer ends the process with code 0 and does not ask for a
  // restart.
  EXPECT_EQ(host->exits(), std::vector<int>{0});
  EXPECT_EQ(host->restarts(), 0);
  // The installer is detached and may outlive the ending of the host, so its marker has to be
  // polled for.
  ASSERT_TRUE(wait_for_marker());
  EXPECT_EQ(read_marker(), "--passive\n");
  // A single event, although update_install() was called twice: the refused second call announces
  // nothing.
  EXPECT_EQ(host->take_events(), (std::vector<std::string>{kState + R"({"state":"installing","version":"0.3.0"})"}));
  EXPECT_EQ(to_text(update_state(*host)), R"({"state":"installing","version":"0.3.0"})");
}

TEST_F(UpdateFlow, AnInstallerChangedOnDiskRestartsInsteadOfRunning) {
  offer("0.3.0", installer, key);
  update_check(*host);
  {
    std::lock_guard lock(host->updates().downloaded_mutex);
    // One extra byte after the check is enough: the file is verified again just before running, so
    // a successful download does not vouch for it later.
    std::ofstream(host->updates().downloaded->installer.path(), std::ios::app) << "#";
  }
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(update_install(host));
  ASSERT_TRUE(host->wait_for_end());
  // The capture is read after wait_for_end() because the failure happens once update_install() has
  // already returned success.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "actualizaciones: no se pudo instalar: signature verification failed\n");
  // The installation has already begun when the verification fails, so the program is restarted
  // rather than ended with an exit code.
  EXPECT_EQ(host->restarts(), 1);
  EXPECT_TRUE(host->exits().empty());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(UpdateFlow, AutomaticTasksStartAfterTheirDelaysAndFollowTheSetting) {
  offer("0.3.0", installer, key);
  start_update_tasks(host);
  ASSERT_EQ(host->pending_timers(), 2u);
  // Timers are popped and run by hand, so the delays are compared as values and no real time
  // passes.
  auto check = host->pop_timer();
  auto install = host->pop_timer();
  EXPECT_EQ(check.delay, 30s);
  EXPECT_EQ(install.delay, 60s);

  // Off: a turn only reads the setting.
  host->auto_update_value = false;
  check.fn();
  EXPECT_TRUE(host->take_events().empty());
  // Each timer fires once and the turn queues the next one itself. A turn that does nothing must
  // still do so, or automatic checks would stop for good.
  ASSERT_EQ(host->pending_timers(), 1u);
  check = host->pop_timer();
  EXPECT_EQ(check.delay, 4h);

  // On, while the page's check runs: skipped.
  host->auto_update_value = true;
  host->updates().busy = true;
  check.fn();
  EXPECT_TRUE(host->take_events().empty());
  // The skipped turn has left the flag alone and queued its next run, which is popped here by its
  // 4 h delay.
  host->updates().busy = false;
  check = host->pop_timer(4h);
  check.fn();
  EXPECT_EQ(std::string(state_name(update_state(*host))), "ready");

  // Installation waits while the main window is visible, then goes ahead.
  host->take_events();
  host->window_visible = true;
  install.fn();
  EXPECT_TRUE(host->take_events().empty());
  // Asking for the 60 s timer picks the installation's retry whatever else is queued.
  install = host->pop_timer(60s);
  host->window_visible = false;
  // Turning the setting off also holds back an update that is already downloaded, not just further
  // checks.
  host->auto_update_value = false;
  install.fn();
  EXPECT_TRUE(host->take_events().empty());
  install = host->pop_timer(60s);
  host->auto_update_value = true;
  install.fn();
  ASSERT_TRUE(host->wait_for_end());
  EXPECT_EQ(host->exits(), std::vector<int>{0});
}

// The state carries the failure's own text; its causes go to the diagnostic line only.
TEST_F(UpdateFlow, AutomaticCheckFailureIsAnnounced) {
  // The parser takes the "n" as the start of null and stops at the "o", hence column 2 in the
  // diagnostic line.
  server.answer("/updates/latest.json", HttpAnswer{200, "OK", "not json", true, {}, 0});
  ::testing::internal::CaptureStderr();
  auto_check_turn(*host);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "actualizaciones: error decoding response body: expected ident at line 1 column 2\n");
  EXPECT_EQ(to_text(update_state(*host)),
            R"({"state":"error","message":"error decoding response body"})");
}

TEST(IdleForInstall, OnlyWhenNothingIsInUse) {
  // The first activity flag says whether there is a recorder state at all. asks_exports tells
  // whether the open exports had to be queried to reach the answer.
  struct Case {
    RecorderActivity activity;
    bool window, exports, idle, asks_exports;
  } cases[] = {
      {{false, true, true}, false, false, true, true},  // no state: the flags mean nothing
      {{true, false, false}, false, false, true, true},
      {{true, true, false}, false, false, false, false},
      {{true, false, true}, false, false, false, false},
      {{true, false, false}, true, false, false, false},
      {{true, false, false}, false, true, false, true},
  };
  for (const auto& c : cases) {
    // A new host for each row keeps export_queries starting at zero.
    FakeUpdateHost host{UpdaterConfig{}};
    host.activity = c.activity;
    host.window_visible = c.window;
    host.open_exports = c.exports;
    EXPECT_EQ(idle_for_install(host), c.idle);
    // Exports are asked about last: a session, a game or a visible window already settles the
    // answer, so those rows expect no query.
    EXPECT_EQ(host.export_queries > 0, c.asks_exports);
  }
}

TEST(IdleForInstall, ReadsTheRecorderSnapshot) {
  // No snapshot is different from an empty one: the first has no state, while a default StateEvent
  // has a state with neither session nor game.
  EXPECT_FALSE(recorder_activity(std::nullopt).has_state);
  rpc::StateEvent state;
  auto a = recorder_activity(state);
  EXPECT_TRUE(a.has_state);
  EXPECT_FALSE(a.session || a.game);
  state.game = rpc::GameRef{"cs2", "Counter-Strike 2", "cs2.exe", 1};
  EXPECT_TRUE(recorder_activity(state).game);
  state.session = rpc::SessionStatus{};
  EXPECT_TRUE(recorder_activity(state).session);
}

TEST_F(UpdateFlow, EveryStateChangeIsAnnouncedEvenWhenEqual) {
  set_update_state(*host, UpdateChecking{});
  // Equal states are not merged: a listener gets one event for each call, even when nothing
  // differs.
  set_update_state(*host, UpdateChecking{});
  EXPECT_EQ(host->take_events(),
            (std::vector<std::string>{kState + R"({"state":"checking"})", kState + R"({"state":"checking"})"}));
  EXPECT_EQ(to_text(update_state(*host)), R"({"state":"checking"})");
}
