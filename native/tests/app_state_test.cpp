/*
 * Exercises the commands that change settings, sessions and the recorder link, on the shared core
 * fixture with its fakes. A command is called directly or by name with JSON, as the page would.
 * Each test then compares the places a change can reach: the settings in memory, the stored text,
 * the events sent to the page, the requests sent to the recorder and the tray. Many cases concern
 * a step that fails and which of the other steps must still happen.
 */
#include "app_support.hpp"

#include "app/lifecycle.hpp"
#include "app/settings_commands.hpp"
#include "app/texts.hpp"
#include "i18n/translate.hpp"

namespace app = talvo::app;
namespace json = talvo::json;
using talvo::apptest::CoreFixture;
using talvo::apptest::text_of;

namespace {

using Core = CoreFixture;

// Expected texts come from the translation tables, so rewording an entry there does not break the
// tests.
std::string es(std::string_view key) { return std::string(talvo::i18n::translate("es", key)); }
std::string en(std::string_view key) { return std::string(talvo::i18n::translate("en", key)); }

}  // namespace

TEST_F(Core, AddingAListedFolderKeepsTheListButStillStoresAndAnnounces) {
  // Written straight into memory, so nothing is stored yet. The stored text checked in the loop
  // can therefore come only from the command.
  state->settings->value.library_folders = {"/games/clips"};
  for (const char* spelling : {"/games/clips/", "/games//clips", "/games/./clips"}) {
    SCOPED_TRACE(spelling);
    // Forgets the events of the previous spelling, so the count of one below holds for each round.
    shell.clear();
    auto r = app::add_library_folder(app, spelling);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->library_folders, std::vector<std::filesystem::path>{"/games/clips"});
    EXPECT_EQ(shell.events("settings://changed").size(), 1u);
    EXPECT_NE(stored_settings_text().find("/games/clips"), std::string::npos);
  }
  // Letter case is significant: this is another folder and joins the list, unlike the three
  // spellings above.
  auto r = app::add_library_folder(app, "/games/Clips");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->library_folders, (std::vector<std::filesystem::path>{"/games/clips", "/games/Clips"}));
}

TEST_F(Core, StorageFailureKeepsTheChangeInMemoryAndAnnouncesNothing) {
  // Without its table the write fails, while the change in memory, made before it, stays in force.
  ASSERT_TRUE(state->db->lock().exec("DROP TABLE settings").ok());
  auto r = app::modify_settings(app, [](auto& s) { s.recorder.recording_enabled = false; });
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(state->current_settings().recorder.recording_enabled);
  EXPECT_TRUE(shell.events("settings://changed").empty());
}

TEST_F(Core, SessionStartThatFailsClearsTheFlagAgain) {
  bool flag_while_sent = false;
  // The script runs while the request is being answered, so it sees whether the flag was already
  // set before sending.
  recorder->answer("setSession", [&](const json::Value&) -> app::RequestOutcome {
    flag_while_sent = state->manual_session->load();
    return app::RequestFailure{app::FailureKind::NotRunning, talvo::Error("x")};
  });
  auto failed = run(app::set_session(app, true));
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->kind, app::FailureKind::NotRunning);
  EXPECT_TRUE(flag_while_sent);
  EXPECT_FALSE(state->manual_session->load());

  // Removes the failing script, so that the fake answers normally again.
  recorder->scripts.clear();
  EXPECT_FALSE(run(app::set_session(app, true)).has_value());
  EXPECT_TRUE(state->manual_session->load());
  EXPECT_EQ(text_of(recorder->requests("setSession").back().params), R"({"active":true})");

  // Ending differs from starting: although the recorder does not answer in time, the flag stays
  // cleared and is not put back to true.
  recorder->fail("setSession", app::FailureKind::Timeout);
  EXPECT_TRUE(run(app::set_session(app, false)).has_value());
  EXPECT_FALSE(state->manual_session->load());
}

TEST_F(Core, RecordingToggleOfflineStoresAndAnnouncesThenAnswersTheOfflineText) {
  // The recorder being away does not undo the user's choice. The new value is stored and announced
  // first, and only the reply carries the error.
  recorder->fail("setRecording", app::FailureKind::NotRunning);
  auto reply = call("set_recording", R"({"enabled":false})");
  ASSERT_EQ(reply.kind, talvo::shell::Reply::Kind::Error);
  EXPECT_EQ(reply.error, es("error.recorderOffline"));
  EXPECT_FALSE(state->current_settings().recorder.recording_enabled);
  EXPECT_NE(stored_settings_text().find(R"("recordingEnabled":false)"), std::string::npos);
  EXPECT_EQ(shell.events("settings://changed").size(), 1u);
}

TEST_F(Core, RecorderFailuresBecomeTextsInTheUsersLanguage) {
  // NotRunning and Disconnected share the offline text, while Restarting and Timeout have their
  // own. For Remote and Other the message that came with the failure is passed on unchanged,
  // whatever the language.
  struct Case {
    app::FailureKind kind;
    const char* language;
    std::string text;
  } cases[] = {
      {app::FailureKind::NotRunning, "es", es("error.recorderOffline")},
      {app::FailureKind::Disconnected, "en", en("error.recorderOffline")},
      {app::FailureKind::Restarting, "es", es("error.recorderRestarting")},
      {app::FailureKind::Timeout, "en", en("error.recorderTimeout")},
      {app::FailureKind::Remote, "en", "disk full"},
      {app::FailureKind::Other, "es", "disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Set before the call, since the reply is written in the language in force at that moment.
    state->settings->value.language = c.language;
    recorder->fail("saveClip", c.kind, "disk full");
    auto reply = call("save_clip_now");
    ASSERT_EQ(reply.kind, talvo::shell::Reply::Kind::Error);
    EXPECT_EQ(reply.error, c.text);
  }
  EXPECT_EQ(text_of(recorder->requests("saveClip").back().params), R"({"seconds":null})");
}

TEST_F(Core, SuspendingHotkeysSendsThemBlankThenStoredAndStoresNothing) {
  // Kept to show that blanking the hotkeys is a message to the recorder alone: the stored text
  // must be the same after both calls.
  auto before = stored_settings_text();
  ASSERT_EQ(call("suspend_hotkeys", R"({"suspended":true})").kind, talvo::shell::Reply::Kind::Json);
  ASSERT_EQ(call("suspend_hotkeys", R"({"suspended":false})").kind, talvo::shell::Reply::Kind::Json);
  auto sent = recorder->requests("applySettings");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(text_of(*sent[0].params.find("hotkeys")),
            R"({"saveClip":"","screenshot":"","toggleRecording":"","toggleSession":""})");
  EXPECT_EQ(sent[1].params.find("hotkeys")->find("saveClip")->as_string(), "F8");
  EXPECT_EQ(stored_settings_text(), before);
  EXPECT_TRUE(shell.events("settings://changed").empty());
  EXPECT_EQ(state->current_settings().recorder.hotkeys.save_clip, "F8");

  recorder->fail("applySettings", app::FailureKind::NotRunning);
  EXPECT_EQ(call("suspend_hotkeys", R"({"suspended":true})").error, es("error.recorderOffline"));
}

TEST_F(Core, SettingsPushesNeverOverlap) {
  // Each request stays in flight for 20 ms, long enough for the six parallel calls to overlap if
  // nothing kept them apart.
  recorder->delay = std::chrono::milliseconds(20);
  auto incoming = state->current_settings();
  std::vector<std::future<talvo::apptest::CallReply>> replies;
  for (int i = 0; i < 3; ++i) {
    replies.push_back(std::async(std::launch::async, [&] { return call("suspend_hotkeys", R"({"suspended":true})"); }));
    // `i` is copied because the loop changes it while the task runs; by value, the tasks send 30,
    // 60 and 90 fps.
    replies.push_back(std::async(std::launch::async, [&, i] {
      auto s = incoming;
      s.recorder.fps = 30 + static_cast<uint32_t>(i) * 30;
      return call("update_settings", "{\"settings\":" + talvo::json::to_text(s).value() + "}");
    }));
  }
  // `get()` waits for its call, so all six have ended before the highest count is read.
  for (auto& r : replies) EXPECT_NE(r.get().kind, talvo::shell::Reply::Kind::Error);
  EXPECT_EQ(recorder->max_in_flight.load(), 1);
}

class UpdateSettings : public CoreFixture {
 protected:
  // Sends the complete settings, not a difference, so a test starts from a copy of the current
  // ones and alters what it needs.
  talvo::apptest::CallReply update(const talvo::settings::AppSettings& s) {
    return call("update_settings", "{\"settings\":" + talvo::json::to_text(s).value() + "}");
  }
};

TEST_F(UpdateSettings, SameClipFolderWithATrailingSeparatorIsNotCreated) {
  auto s = state->current_settings();
  // The slash changes the text but not the folder. The update must see no new clip folder and so
  // must not create one.
  s.recorder.clip_folder = s.recorder.clip_folder.string() + "/";
  ASSERT_EQ(update(s).kind, talvo::shell::Reply::Kind::Json);
  EXPECT_FALSE(std::filesystem::exists(s.recorder.clip_folder));
}

TEST_F(UpdateSettings, UncreatableFolderAnswersInTheLanguageSentAndStoresNothing) {
  // A regular file in the place of a parent folder makes creating the clip folder fail.
  temp.write("file");
  auto before = stored_settings_text();
  // "fr" gets the Spanish text, the fallback for a language without its own. The reply uses the
  // language being sent, although the refused update leaves "es" in force.
  for (auto [language, prefix] : {std::pair{"en", "Can't use that folder: "}, std::pair{"fr", "No se puede usar esa carpeta: "}}) {
    SCOPED_TRACE(language);
    auto s = state->current_settings();
    s.language = language;
    s.recorder.clip_folder = temp.path() / "file" / "clips";
    auto reply = update(s);
    ASSERT_EQ(reply.kind, talvo::shell::Reply::Kind::Error);
    EXPECT_EQ(reply.error.rfind(prefix, 0), 0u) << reply.error;
    EXPECT_EQ(stored_settings_text(), before);
    EXPECT_EQ(state->current_settings().language, "es");
  }
}

TEST_F(UpdateSettings, KeepsTheFoldersAndRecordingStateInForce) {
  // The folder list and the recording switch are not taken from the sent settings, so a page
  // holding an old copy cannot undo them. The reply returns the values in force: "/kept" and true.
  state->settings->value.library_folders = {"/kept"};
  auto s = state->current_settings();
  s.library_folders = {"/sent"};
  s.recorder.recording_enabled = false;
  s.close_to_tray = false;
  auto reply = update(s);
  ASSERT_EQ(reply.kind, talvo::shell::Reply::Kind::Json);
  EXPECT_EQ(text_of(*reply.value.find("libraryFolders")), R"(["/kept"])");
  EXPECT_EQ(text_of(*reply.value.find("recorder")->find("recordingEnabled")), "true");
  EXPECT_FALSE(state->current_settings().close_to_tray);
  // Only closeToTray changed: nothing to tell the recorder or the tray.
  EXPECT_TRUE(recorder->requests("applySettings").empty());
  EXPECT_EQ(desktop.tray_refreshes.load(), 0);
  EXPECT_TRUE(shell.events("settings://changed").empty());
  EXPECT_NE(stored_settings_text().find(R"("closeToTray":false)"), std::string::npos);
}

TEST_F(UpdateSettings, RecorderPartChangesReachTheRecorderAndLanguageRelabelsTheTray) {
  auto s = state->current_settings();
  s.recorder.hotkeys.save_clip = "F6";
  ASSERT_EQ(update(s).kind, talvo::shell::Reply::Kind::Json);
  // The requests add up over the test: one here, two after the language change.
  EXPECT_EQ(recorder->requests("applySettings").size(), 1u);
  EXPECT_EQ(desktop.tray_refreshes.load(), 0);

  s.language = "en";
  ASSERT_EQ(update(s).kind, talvo::shell::Reply::Kind::Json);
  auto sent = recorder->requests("applySettings");
  ASSERT_EQ(sent.size(), 2u);
  // The language concerns both sides: it is part of what the recorder is sent, and it relabels the
  // tray.
  EXPECT_EQ(sent[1].params.find("language")->as_string(), "en");
  EXPECT_EQ(desktop.tray_refreshes.load(), 1);
}

TEST_F(UpdateSettings, OnlyTheRecordersRefusalBecomesAWarning) {
  auto s = state->current_settings();
  // The fps goes to 30 and later to 60, so both updates hold a change that has to be sent to the
  // recorder.
  s.recorder.fps = 30;
  recorder->fail("applySettings", app::FailureKind::NotRunning);
  EXPECT_EQ(update(s).kind, talvo::shell::Reply::Kind::Json);
  EXPECT_TRUE(shell.events("recorder://warning").empty());

  s.recorder.fps = 60;
  // A refusal by a running recorder is news for the user, so its message becomes an event. The
  // update itself still succeeds, as it did with the recorder offline.
  recorder->fail("applySettings", app::FailureKind::Remote, "fps no soportado");
  EXPECT_EQ(update(s).kind, talvo::shell::Reply::Kind::Json);
  auto warnings = shell.events("recorder://warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(text_of(warnings[0].payload), R"({"kind":"settings","message":"fps no soportado"})");
}

TEST_F(UpdateSettings, StartWithLoginFailureStillTellsTheRecorder) {
  shell.autostart_error = "no se pudo escribir";
  auto s = state->current_settings();
  // Flipping the value in force makes the update touch the start-with-login entry, whose change
  // the fake refuses.
  s.launch_at_startup = !s.launch_at_startup;
  s.recorder.hotkeys.screenshot = "F5";
  auto reply = update(s);
  ASSERT_EQ(reply.kind, talvo::shell::Reply::Kind::Error);
  EXPECT_EQ(reply.error, "no se pudo escribir");
  // The error in the reply does not roll anything back: the new value stays in memory and the
  // hotkey still goes to the recorder.
  EXPECT_EQ(state->current_settings().launch_at_startup, s.launch_at_startup);
  EXPECT_EQ(recorder->requests("applySettings").size(), 1u);
}

TEST_F(Core, QuitStopsTheRecorderAndExitsZeroAfterTheDelay) {
  EXPECT_EQ(app::quit_delay(true), std::chrono::milliseconds(2500));
  EXPECT_EQ(app::quit_delay(false), std::chrono::milliseconds(800));
  auto reply = call("quit_app");
  EXPECT_EQ(reply.kind, talvo::shell::Reply::Kind::Json);
  EXPECT_TRUE(reply.value.is_null());
  // The reply comes before the exit, which follows after a delay, so the test has to wait for it.
  ASSERT_TRUE(shell.wait_exit());
  EXPECT_EQ(shell.exit_codes.front(), 0);
  EXPECT_EQ(recorder->stops.load(), 1);
}

TEST_F(Core, CloseButtonHidesTheMainWindowOnlyWhenClosingToTray) {
  state->settings->value.close_to_tray = true;
  // The result tells whether the close was turned into hiding. The overlay is refused even with
  // the setting on, and the counter staying at 1 shows that neither later call hid anything.
  EXPECT_TRUE(app::on_window_event(app, "main"));
  EXPECT_EQ(shell.hidden.load(), 1);
  EXPECT_FALSE(app::on_window_event(app, "overlay"));
  state->settings->value.close_to_tray = false;
  EXPECT_FALSE(app::on_window_event(app, "main"));
  EXPECT_EQ(shell.hidden.load(), 1);
  // Starting the program again brings the window up, even when that second start carries the
  // autostart argument.
  app::on_second_instance(app, {"talvo-dedor", "--autostart"}, "/");
  EXPECT_EQ(shell.shown.load(), 1);
}
