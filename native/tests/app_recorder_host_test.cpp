#include "app_support.hpp"

#include "i18n/translate.hpp"
#include "library/clip_rows.hpp"
#include "library/library_counts.hpp"

namespace app = talvo::app;
namespace json = talvo::json;
using talvo::apptest::CoreFixture;
using talvo::apptest::text_of;

namespace {

json::Value parse(std::string_view text) { return json::parse(text).value(); }

std::string clip_params(std::string_view id, std::string_view path, std::string_view trigger, uint64_t duration,
                        std::string_view game = "", std::string_view thumbnail = "") {
  std::string g = game.empty() ? "null" : std::string(game);
  std::string thumb = thumbnail.empty() ? "null" : json::to_string(json::Value(std::string(thumbnail)));
  return "{\"id\":\"" + std::string(id) + "\",\"path\":" + json::to_string(json::Value(std::string(path))) +
         ",\"thumbnailPath\":" + thumb + ",\"createdAt\":1,\"durationMs\":" + std::to_string(duration) +
         ",\"width\":1920,\"height\":1080,\"fps\":60.0,\"sizeBytes\":10,\"videoCodec\":\"h264\",\"audioTracks\":2,"
         "\"game\":" + g + ",\"trigger\":\"" + std::string(trigger) + "\",\"markers\":[]}";
}

constexpr std::string_view kGame = R"({"id":"g1","name":"Juego","exe":"j.exe","pid":7})";
constexpr std::string_view kDesktop = R"({"id":"desktop","name":"Desktop","exe":"","pid":0})";

class Host : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    std::filesystem::create_directories(clips() / ".thumbnails");
    host->storage_limit = [this](app::Application&, const std::string& id) { limited.push_back(id); };
  }
  std::filesystem::path clips() const { return temp.path() / "clips"; }
  // A path in the clip folder, as the recorder writes it.
  std::string in_clips(std::string_view name) const { return (clips() / name).string(); }
  std::vector<std::string> limited;
};

}  // namespace

TEST(DurationText, RoundsToTheNearestSecondHalvesUp) {
  struct Case {
    uint64_t ms;
    const char* text;
  } cases[] = {{0, "0 s"},           {499, "0 s"},          {1499, "1 s"},           {59499, "59 s"},
               {59500, "1:00"},      {65000, "1:05"},       {3599499, "59:59"},      {3599500, "1:00:00"},
               {7384000, "2:03:04"}, {360000000, "100:00:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(app::duration_text(c.ms), c.text);
  }
}

TEST_F(Host, SavedClipBecomesARowAnEventAndAnOverlayNotice) {
  host->on_recorder_event("clipSaved", parse(clip_params("c1", in_clips("a.mp4"), "hotkey", 65000, kGame,
                                                         in_clips(".thumbnails/a.jpg"))));
  auto row = talvo::library::load_clip(*state->db, "c1");
  ASSERT_TRUE(row.ok() && row->has_value());
  auto changed = shell.events("library://changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload.find("reason")->as_string(), "clipSaved");
  EXPECT_EQ(changed[0].payload.find("clip")->find("id")->as_string(), "c1");
  // The pages get the record's own member order, a missing title as null.
  EXPECT_EQ(changed[0].text.rfind(R"({"reason":"clipSaved","clip":{"id":"c1","kind":"clip","path":)" +
                                       json::to_string(json::Value(in_clips("a.mp4"))) + ",",
                                   0),
            0u)
      << changed[0].text;
  EXPECT_NE(changed[0].text.find(R"("title":null,"favorite":false,"deletedAt":null}})"), std::string::npos);
  ASSERT_EQ(desktop.overlay.size(), 1u);
  EXPECT_EQ(desktop.overlay[0].kind, "clip");
  EXPECT_EQ(desktop.overlay[0].title, talvo::i18n::translate("es", "notify.clipSaved"));
  EXPECT_EQ(desktop.overlay[0].detail, "Juego \xC2\xB7 1:05");
  EXPECT_EQ(desktop.overlay[0].corner, "topRight");
  EXPECT_EQ(desktop.overlay[0].accent, "#ffb86b");
  EXPECT_TRUE(shell.notifications.empty());
  EXPECT_EQ(limited, std::vector<std::string>{"c1"});
  // The pages may load the clip and its thumbnail.
  EXPECT_EQ(shell.allowed, (std::vector<std::filesystem::path>{clips(), clips() / ".thumbnails"}));
}

TEST_F(Host, NoticeKindTitleAndDetailFollowTriggerAndGame) {
  struct Case {
    const char* trigger;
    std::string_view game;
    const char* language;
    const char* kind;
    const char* title_key;
    std::string detail;
    const char* reason;
  } cases[] = {
      {"auto", kGame, "es", "auto", "notify.autoClipSaved", "Juego \xC2\xB7 59 s", "clipSaved"},
      {"session", "", "es", "session", "notify.sessionSaved", "59 s", "sessionSaved"},
      {"manual", kDesktop, "en", "clip", "notify.clipSaved",
       std::string(talvo::i18n::translate("en", "game.desktop")) + " \xC2\xB7 59 s", "clipSaved"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger);
    shell.clear();
    desktop.overlay.clear();
    state->settings->value.language = c.language;
    std::string id = "k" + std::to_string(n);
    host->on_recorder_event(c.trigger == std::string("session") ? "sessionSaved" : "clipSaved",
                            parse(clip_params(id, in_clips(id + ".mp4"), c.trigger, 59000, c.game)));
    ++n;
    ASSERT_EQ(desktop.overlay.size(), 1u);
    EXPECT_EQ(desktop.overlay[0].kind, c.kind);
    EXPECT_EQ(desktop.overlay[0].title, talvo::i18n::translate(c.language, c.title_key));
    EXPECT_EQ(desktop.overlay[0].detail, c.detail);
    EXPECT_EQ(shell.events("library://changed").at(0).payload.find("reason")->as_string(), c.reason);
  }
}

TEST_F(Host, NoticeFallsBackToASystemNotificationOnlyWhenAllowedAndTheWindowIsBehind) {
  state->settings->value.overlay = false;
  host->on_recorder_event("clipSaved", parse(clip_params("a", in_clips("a.mp4"), "hotkey", 1000)));
  EXPECT_TRUE(desktop.overlay.empty());
  ASSERT_EQ(shell.notifications.size(), 1u);
  EXPECT_EQ(shell.notifications[0].second, "1 s");

  shell.window_active = true;
  state->settings->value.overlay = true;
  host->on_recorder_event("clipSaved", parse(clip_params("b", in_clips("b.mp4"), "hotkey", 1000)));
  EXPECT_TRUE(desktop.overlay.empty());
  EXPECT_EQ(shell.notifications.size(), 1u);

  shell.window_active = false;
  desktop.overlay_takes = false;
  state->settings->value.notifications = false;
  host->on_recorder_event("clipSaved", parse(clip_params("c", in_clips("c.mp4"), "hotkey", 1000)));
  EXPECT_EQ(desktop.overlay.size(), 1u);
  EXPECT_EQ(shell.notifications.size(), 1u);
}

TEST_F(Host, ClipThatCannotBeStoredAnnouncesNothing) {
  host->on_recorder_event("clipSaved", parse(clip_params("a", in_clips("a.mp4"), "hotkey", 1000)));
  shell.clear();
  desktop.overlay.clear();
  limited.clear();
  // Same path under another id: the library refuses it.
  host->on_recorder_event("clipSaved", parse(clip_params("b", in_clips("a.mp4"), "hotkey", 1000)));
  EXPECT_TRUE(shell.events("library://changed").empty());
  EXPECT_TRUE(desktop.overlay.empty());
  EXPECT_TRUE(limited.empty());
}

TEST_F(Host, FailureReasonsOfTheSystemAreSaidInTheUsersLanguage) {
  state->settings->value.language = "en";
  host->on_recorder_event("clipFailed", parse(R"({"reason":"couldn't create the folder /v/c: Not a directory"})"));
  EXPECT_EQ(text_of(shell.events("recorder://clip-failed").at(0).payload),
            R"x({"reason":"couldn't create the folder /v/c: part of the path isn't a folder (Not a directory)"})x");
  state->settings->value.language = "es";
  host->on_recorder_event("sessionFailed", parse(R"({"reason":"no se pudo escribir: No space left on device"})"));
  EXPECT_EQ(text_of(shell.events("recorder://session-failed").at(0).payload),
            R"x({"reason":"no se pudo escribir: no queda espacio en el disco (No space left on device)"})x");
}

TEST_F(Host, FailuresScreenshotsAndOtherNotifications) {
  state->settings->value.overlay = false;
  host->on_recorder_event("clipFailed", parse(R"({"reason":"sin espacio"})"));
  EXPECT_TRUE(desktop.overlay.empty());
  EXPECT_TRUE(shell.notifications.empty());
  EXPECT_EQ(text_of(shell.events("recorder://clip-failed").at(0).payload), R"({"reason":"sin espacio"})");

  state->settings->value.overlay = true;
  host->on_recorder_event("sessionFailed", parse(R"({"reason":"codec"})"));
  EXPECT_TRUE(desktop.overlay.empty());
  ASSERT_EQ(shell.notifications.size(), 1u);
  EXPECT_EQ(shell.notifications[0].second, "codec");
  EXPECT_EQ(shell.events("recorder://session-failed").size(), 1u);


  host->on_recorder_event("screenshotSaved",
                          parse(R"({"path":)" + json::to_string(json::Value(in_clips("a.png"))) +
                                R"(,"createdAt":5,"game":)" + std::string(kGame) + "}"));
  auto changed = shell.events("library://changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload.find("reason")->as_string(), "screenshotSaved");
  ASSERT_EQ(desktop.overlay.size(), 1u);
  EXPECT_EQ(desktop.overlay[0].kind, "screenshot");
  EXPECT_EQ(desktop.overlay[0].detail, "Juego");
  EXPECT_TRUE(limited.empty());

  host->on_recorder_event("warning", parse(R"({"kind":"diskLow","message":"poco"})"));
  host->on_recorder_event("gameEvent", parse(R"({"gameId":"g","kind":"kill","label":"x","at":3})"));
  EXPECT_EQ(text_of(shell.events("recorder://warning").at(0).payload), R"({"kind":"diskLow","message":"poco"})");
  EXPECT_EQ(shell.events("recorder://game-event").size(), 1u);

  shell.clear();
  desktop.overlay.clear();
  for (auto [method, params] : {std::pair{"warning", R"({"kind":"nope","message":"x"})"},
                                std::pair{"clipSaved", R"({"id":"x"})"}, std::pair{"clipFailed", "null"},
                                std::pair{"perfSample", R"({"captureFps":1})"}, std::pair{"hello", "{}"}}) {
    host->on_recorder_event(method, parse(params));
  }
  EXPECT_TRUE(shell.emitted.empty());
  EXPECT_TRUE(desktop.overlay.empty());
}

TEST_F(Host, StatusFoldsTheStateIntoTheSettingsOnceAndTracksManualSessions) {
  app::RecorderStatusView status;
  status.connected = true;
  status.state = "paused";
  status.json = json::Object{{"connected", json::Value(true)}};
  host->publish_status(status);
  EXPECT_FALSE(state->current_settings().recorder.recording_enabled);
  EXPECT_NE(stored_settings_text().find(R"("recordingEnabled":false)"), std::string::npos);
  EXPECT_EQ(shell.events("settings://changed").size(), 1u);
  EXPECT_EQ(shell.events("recorder://status").size(), 1u);
  EXPECT_EQ(desktop.tray_refreshes.load(), 1);

  host->publish_status(status);
  EXPECT_EQ(shell.events("settings://changed").size(), 1u);
  EXPECT_EQ(shell.events("recorder://status").size(), 2u);

  status.state = "recording";
  status.has_session = true;
  host->publish_status(status);
  EXPECT_TRUE(state->current_settings().recorder.recording_enabled);
  EXPECT_TRUE(state->manual_session->load());

  status.session_auto = true;
  host->publish_status(status);
  EXPECT_FALSE(state->manual_session->load());

  state->manual_session->store(true);
  status.connected = false;
  status.state.reset();
  host->publish_status(status);
  EXPECT_TRUE(state->manual_session->load());
  EXPECT_EQ(desktop.tray_refreshes.load(), 5);

  status.connected = true;
  status.state = "starting";
  status.has_session = false;
  host->publish_status(status);
  EXPECT_TRUE(state->current_settings().recorder.recording_enabled);
  EXPECT_FALSE(state->manual_session->load());
}

TEST_F(Host, RecorderPathsOutsideTheClipFolderAreRefusedAndNamed) {
  auto outside = temp.write("outside/secret.mp4");
  std::filesystem::create_directory_symlink(temp.path() / "outside", clips() / "Linked");
  std::filesystem::create_symlink(outside, clips() / "link.mp4");
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {
      {"", "ruta vacía"},
      {"clips/a.mp4", "ruta relativa"},
      {in_clips("../outside/secret.mp4"), "ruta con «..»"},
      {in_clips("Nope/a.mp4"), "ruta que no se puede resolver"},
      {outside.string(), "fuera de la carpeta de clips"},
      {"/etc/hostname", "fuera de la carpeta de clips"},
      {in_clips("Linked/secret.mp4"), "fuera de la carpeta de clips"},
      {in_clips("link.mp4"), "fuera de la carpeta de clips"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    shell.clear();
    std::string id = "r" + std::to_string(n++);
    testing::internal::CaptureStderr();
    host->on_recorder_event("clipSaved", parse(clip_params(id, c.path, "hotkey", 1000)));
    host->on_recorder_event("screenshotSaved",
                            parse(R"({"path":)" + json::to_string(json::Value(c.path)) + R"(,"createdAt":5,"game":null})"));
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "clip del recorder rechazado (" + c.why + "): " + c.path + "\n" +
                       "captura del recorder rechazada (" + c.why + "): " + c.path + "\n");
    EXPECT_FALSE(talvo::library::load_clip(*state->db, id)->has_value());
    EXPECT_TRUE(shell.emitted.empty());
    EXPECT_TRUE(shell.allowed.empty()) << "no folder outside is opened to the pages";
  }
  auto count = talvo::library::query_library_counts(*state->db);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->all, 0u);
}

TEST_F(Host, AThumbnailOutsideOurFoldersIsDroppedTheClipKept) {
  auto ours = state->data_dir / "thumbnails";
  std::filesystem::create_directories(ours);
  testing::internal::CaptureStderr();
  host->on_recorder_event("clipSaved", parse(clip_params("a", in_clips("a.mp4"), "hotkey", 1000, "", "/etc/x.jpg")));
  host->on_recorder_event("clipSaved",
                          parse(clip_params("b", in_clips("b.mp4"), "hotkey", 1000, "", (ours / "b.jpg").string())));
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "miniatura del recorder descartada (fuera de la carpeta de clips): /etc/x.jpg\n");
  auto a = talvo::library::load_clip(*state->db, "a");
  ASSERT_TRUE(a && a->has_value());
  EXPECT_FALSE((*a)->thumbnail_path);
  auto b = talvo::library::load_clip(*state->db, "b");
  ASSERT_TRUE(b && b->has_value());
  EXPECT_EQ((*b)->thumbnail_path, ours / "b.jpg");
  EXPECT_EQ(shell.allowed, (std::vector<std::filesystem::path>{clips(), clips(), ours}));
}

TEST_F(Host, SizesNoFileCanHaveAreRefused) {
  struct Case {
    uint64_t size;
    bool stored;
  } cases[] = {{uint64_t{1} << 50, true}, {(uint64_t{1} << 50) + 1, false}, {uint64_t{INT64_MAX}, false},
               {UINT64_MAX, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string id = "s" + std::to_string(n++);
    auto params = parse(clip_params(id, in_clips(id + ".mp4"), "hotkey", 1000));
    params.as_object().set("sizeBytes", json::Value(c.size));
    testing::internal::CaptureStderr();
    host->on_recorder_event("clipSaved", params);
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(talvo::library::load_clip(*state->db, id)->has_value(), c.stored);
    std::string line = "clip del recorder rechazado (tamaño imposible: " + std::to_string(c.size) + " bytes): " +
                       in_clips(id + ".mp4") + "\n";
    EXPECT_EQ(err, c.stored ? "" : line);
  }
}

TEST_F(Host, AClipWhoseRowCannotBeWrittenIsToldAndAddedOnceTheLibraryTakesIt) {
  auto exec = [this](const char* sql) { ASSERT_TRUE(state->db->lock().exec(sql)); };
  exec("PRAGMA query_only = 1");  // as a read-only database answers
  state->settings->value.language = "en";
  testing::internal::CaptureStderr();
  host->on_recorder_event("clipSaved", parse(clip_params("a", in_clips("a.mp4"), "auto", 1000)));
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "no se pudo guardar el clip en la biblioteca: attempt to write a readonly database\n");
  EXPECT_FALSE(talvo::library::load_clip(*state->db, "a")->has_value());
  EXPECT_EQ(host->unstored_count(), 1u);
  auto told = shell.events("library://clip-not-stored");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text,
            R"({"path":)" + json::to_string(json::Value(in_clips("a.mp4"))) +
                R"(,"reason":"attempt to write a readonly database"})");
  ASSERT_EQ(desktop.overlay.size(), 1u);
  EXPECT_EQ(desktop.overlay[0].kind, "failed");
  EXPECT_EQ(desktop.overlay[0].title, "The clip was saved to disk, but it couldn't be added to the library");
  EXPECT_EQ(desktop.overlay[0].detail, "attempt to write a readonly database");
  EXPECT_TRUE(shell.events("library://changed").empty());

  // Writable again: the next try (on a timer, or before the next clip) adds it.
  exec("PRAGMA query_only = 0");
  ASSERT_TRUE(shell.wait_event("library://changed", [](const json::Value& v) {
    return v.find("clip")->find("id")->as_string() == "a";
  }));
  EXPECT_TRUE(talvo::library::load_clip(*state->db, "a")->has_value());
  EXPECT_EQ(host->unstored_count(), 0u);
  EXPECT_EQ(limited, std::vector<std::string>{"a"});
}
