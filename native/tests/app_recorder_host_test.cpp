/*
 * Feeds a recorder host JSON events and status updates, then checks what comes out: library rows,
 * events for the pages, overlay notices, system notifications, stderr lines and a file of clips
 * still waiting. Storing runs on the host's strand, so tests drain it, or wait for an event when a
 * timed retry does the work, before they look. Failures, warnings and status are checked straight
 * after the call. One fixture covers a single run; a second, built on it, ends the host and starts
 * another on the same database and data folder. A second SQLite connection plays the program that
 * blocks writes.
 */
#include "app_support.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "app/pending_clips.hpp"
#include "i18n/translate.hpp"
#include "library/clip_rows.hpp"
#include "library/library_counts.hpp"
#include "support/small_disk.hpp"
#include "support/stderr_file.hpp"

namespace app = talvo::app;
namespace json = talvo::json;
using talvo::apptest::CoreFixture;
using talvo::apptest::text_of;

namespace {

// Takes the value out of the parse result unchecked, so the text has to be valid JSON.
json::Value parse(std::string_view text) { return json::parse(text).value(); }

std::string i18n_text(std::string_view lang, std::string_view key) {
  return std::string(talvo::i18n::translate(lang, key));
}

// Builds the params of a saved clip. The path and thumbnail are escaped as JSON strings, so a file
// name with a line break works, but id and trigger go in raw and must hold no quotes. The game is
// spliced in as JSON text, an object such as kGame rather than a name. An empty game or thumbnail
// becomes null.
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
// The notice test expects the translation of game.desktop in the detail for this game, not the
// name given here.
constexpr std::string_view kDesktop = R"({"id":"desktop","name":"Desktop","exe":"","pid":0})";

// Another program holding the library's write lock, as a second SQLite
// connection to the same file.
class ExternalLock {
 public:
  // Opens without the create flag, so the database must exist already. BEGIN EXCLUSIVE takes the
  // lock at once, where a plain BEGIN would wait for the first statement that needs it. In SQLite
  // it shuts out readers too unless the database is in WAL mode. If the lock can't be had, held_
  // stays false, which is why tests assert held().
  explicit ExternalLock(const std::filesystem::path& db) {
    sqlite3_open_v2(db.c_str(), &conn_, SQLITE_OPEN_READWRITE, nullptr);
    held_ = sqlite3_exec(conn_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~ExternalLock() { release(); }
  bool held() const { return held_; }
  // May be called more than once: the flag and the pointer are cleared, so the destructor does
  // nothing after an early release. The connection is closed even when the lock was never taken,
  // since SQLite can hand out a handle from a failed open as well.
  void release() {
    if (held_) sqlite3_exec(conn_, "COMMIT", nullptr, nullptr, nullptr);
    held_ = false;
    if (conn_) sqlite3_close_v2(conn_);
    conn_ = nullptr;
  }

 private:
  sqlite3* conn_ = nullptr;
  bool held_ = false;
};

// Fixture for one run of the host. The hook set here notes the id of each clip it is called with,
// and tests use that list to see which clips got that far. The list has its own mutex because the
// hook can run on another thread than the test.
class Host : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    std::filesystem::create_directories(clips() / ".thumbnails");
    host->storage_limit = [this](app::Application&, const std::string& id) {
      std::lock_guard lock(limited_mutex);
      limited.push_back(id);
    };
  }
  std::filesystem::path clips() const { return temp.path() / "clips"; }
  std::filesystem::path database() const { return temp.path() / "data" / "talvo.db"; }
  // A file in the clip folder, as the recorder writes it.
  std::string in_clips(std::string_view name) const { return temp.write("clips/" + std::string(name)).string(); }
  // Waits until everything handed to the host's strand so far has run.
  void drain(app::RecorderHost& h) {
    // Capturing the local by reference works because wait() keeps this frame alive until the
    // callback has run. Never call this while a task blocks the strand, or it won't return. A
    // retry still sitting on a timer isn't queued yet and isn't covered.
    std::promise<void> done;
    h.after_queued([&] { done.set_value(); });
    done.get_future().wait();
  }
  void drain() { drain(*host); }
  // Sends clipSaved whatever trigger the params hold, so a clip with the trigger "session" takes
  // this path too unless a test sends sessionSaved itself.
  void saved(std::string_view params) {
    host->on_recorder_event("clipSaved", parse(params));
    drain();
  }
  std::vector<std::string> limited_ids() {
    std::lock_guard lock(limited_mutex);
    return limited;
  }
  // The read itself has to succeed: the outer result is dereferenced unchecked, and the optional
  // inside it tells whether there is a row.
  bool has_row(std::string_view id) { return talvo::library::load_clip(*state->db, id)->has_value(); }
  std::mutex limited_mutex;
  std::vector<std::string> limited;
};

}  // namespace

// Rounding has to come before the choice of format. 59499 ms rounds to 59 and stays "59 s", while
// 59500 rounds to 60 and becomes "1:00"; 3599500 rounds to 3600 s and gains an hours part. Hours
// are neither padded nor wrapped: 360000 s is "100:00:00".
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

// Follows one clip through all its effects: the row, a single change event, the overlay notice,
// the storage hook and the folders opened to the pages.
TEST_F(Host, SavedClipBecomesARowAnEventAndAnOverlayNotice) {
  saved(clip_params("c1", in_clips("a.mp4"), "hotkey", 65000, kGame, in_clips(".thumbnails/a.jpg")));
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
  // The two closing braces in the pattern pin these three as the last members of the clip, and the
  // clip as the last member of the event.
  EXPECT_NE(changed[0].text.find(R"("title":null,"favorite":false,"deletedAt":null}})"), std::string::npos);
  ASSERT_EQ(desktop.overlay.size(), 1u);
  EXPECT_EQ(desktop.overlay[0].kind, "clip");
  EXPECT_EQ(desktop.overlay[0].title, talvo::i18n::translate("es", "notify.clipSaved"));
  // 65000 ms is 65 s, hence 1:05. The two escaped bytes are the middle dot in UTF-8.
  EXPECT_EQ(desktop.overlay[0].detail, "Juego \xC2\xB7 1:05");
  EXPECT_EQ(desktop.overlay[0].corner, "topRight");
  EXPECT_EQ(desktop.overlay[0].accent, "#ffb86b");
  // The overlay took the notice, so no system notification may repeat it.
  EXPECT_TRUE(shell.notifications.empty());
  EXPECT_EQ(limited_ids(), std::vector<std::string>{"c1"});
  // The pages may load the clip and its thumbnail.
  EXPECT_EQ(shell.allowed, (std::vector<std::filesystem::path>{clips(), clips() / ".thumbnails"}));
}

// The trigger picks the kind and the title, while the reason sent to the pages matches the event's
// method. Without a game the detail is the duration alone, with no separator left in front.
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
    // A new id and path per case, because a clip the library holds already would announce nothing.
    std::string id = "k" + std::to_string(n);
    // One side is made a std::string so that the text is compared; two const char pointers would
    // compare addresses.
    host->on_recorder_event(c.trigger == std::string("session") ? "sessionSaved" : "clipSaved",
                            parse(clip_params(id, in_clips(id + ".mp4"), c.trigger, 59000, c.game)));
    drain();
    ++n;
    ASSERT_EQ(desktop.overlay.size(), 1u);
    EXPECT_EQ(desktop.overlay[0].kind, c.kind);
    EXPECT_EQ(desktop.overlay[0].title, talvo::i18n::translate(c.language, c.title_key));
    EXPECT_EQ(desktop.overlay[0].detail, c.detail);
    EXPECT_EQ(shell.events("library://changed").at(0).payload.find("reason")->as_string(), c.reason);
  }
}

// Three steps share one notification list that is never cleared. The first, with the overlay off,
// adds the single entry; the next two must leave the count at 1.
TEST_F(Host, NoticeFallsBackToASystemNotificationOnlyWhenAllowedAndTheWindowIsBehind) {
  state->settings->value.overlay = false;
  saved(clip_params("a", in_clips("a.mp4"), "hotkey", 1000));
  EXPECT_TRUE(desktop.overlay.empty());
  ASSERT_EQ(shell.notifications.size(), 1u);
  EXPECT_EQ(shell.notifications[0].second, "1 s");

  // With the window in front neither channel is used, although the overlay is switched on again.
  shell.window_active = true;
  state->settings->value.overlay = true;
  saved(clip_params("b", in_clips("b.mp4"), "hotkey", 1000));
  EXPECT_TRUE(desktop.overlay.empty());
  EXPECT_EQ(shell.notifications.size(), 1u);

  shell.window_active = false;
  // The overlay now refuses what it is offered. The fake still records the offer, so its list
  // grows to 1, and with notifications off the refused notice goes nowhere else.
  desktop.overlay_takes = false;
  state->settings->value.notifications = false;
  saved(clip_params("c", in_clips("c.mp4"), "hotkey", 1000));
  EXPECT_EQ(desktop.overlay.size(), 1u);
  EXPECT_EQ(shell.notifications.size(), 1u);
}

TEST_F(Host, AClipTheLibraryHoldsAlreadyAnnouncesNothingAndIsNotKept) {
  saved(clip_params("a", in_clips("a.mp4"), "hotkey", 1000));
  shell.clear();
  desktop.overlay.clear();
  limited.clear();
  // Same path under another id: the library refuses it, and holds the file.
  saved(clip_params("b", in_clips("a.mp4"), "hotkey", 1000));
  EXPECT_TRUE(shell.emitted.empty());
  EXPECT_TRUE(desktop.overlay.empty());
  EXPECT_TRUE(limited_ids().empty());
  // A duplicate counts as settled. Kept for a retry, it would be refused again each time, since
  // the library holds that path already.
  EXPECT_EQ(host->unstored_count(), 0u);
}

// The system's error text at the end of a reason is replaced by words in the user's language, with
// the original kept in brackets. The part before it passes through as the recorder wrote it,
// whatever its language.
TEST_F(Host, FailureReasonsOfTheSystemAreSaidInTheUsersLanguage) {
  state->settings->value.language = "en";
  host->on_recorder_event("clipFailed", parse(R"({"reason":"couldn't create the folder /v/c: Not a directory"})"));
  // The expected text contains a bracket followed by a quote, which would end a plain raw string,
  // hence the x delimiter.
  EXPECT_EQ(text_of(shell.events("recorder://clip-failed").at(0).payload),
            R"x({"reason":"couldn't create the folder /v/c: part of the path isn't a folder (Not a directory)"})x");
  state->settings->value.language = "es";
  host->on_recorder_event("sessionFailed", parse(R"({"reason":"no se pudo escribir: No space left on device"})"));
  EXPECT_EQ(text_of(shell.events("recorder://session-failed").at(0).payload),
            R"x({"reason":"no se pudo escribir: no queda espacio en el disco (No space left on device)"})x");
}

// Goes through the remaining events with one host, so the lists build up between steps until they
// are cleared near the end.
TEST_F(Host, FailuresScreenshotsAndOtherNotifications) {
  state->settings->value.overlay = false;
  host->on_recorder_event("clipFailed", parse(R"({"reason":"sin espacio"})"));
  EXPECT_TRUE(desktop.overlay.empty());
  EXPECT_TRUE(shell.notifications.empty());
  EXPECT_EQ(text_of(shell.events("recorder://clip-failed").at(0).payload), R"({"reason":"sin espacio"})");

  state->settings->value.overlay = true;
  // A session failure reaches the user as a system notification even with the overlay on, and its
  // body is the bare reason. The pages get their event as well.
  host->on_recorder_event("sessionFailed", parse(R"({"reason":"codec"})"));
  EXPECT_TRUE(desktop.overlay.empty());
  ASSERT_EQ(shell.notifications.size(), 1u);
  EXPECT_EQ(shell.notifications[0].second, "codec");
  EXPECT_EQ(shell.events("recorder://session-failed").size(), 1u);


  host->on_recorder_event("screenshotSaved",
                          parse(R"({"path":)" + json::to_string(json::Value(in_clips("a.png"))) +
                                R"(,"createdAt":5,"game":)" + std::string(kGame) + "}"));
  drain();
  auto changed = shell.events("library://changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload.find("reason")->as_string(), "screenshotSaved");
  ASSERT_EQ(desktop.overlay.size(), 1u);
  EXPECT_EQ(desktop.overlay[0].kind, "screenshot");
  // A screenshot has no duration, so the detail is the game's name without a dot or time.
  EXPECT_EQ(desktop.overlay[0].detail, "Juego");
  // The storage hook is not called for a screenshot.
  EXPECT_TRUE(limited_ids().empty());

  host->on_recorder_event("warning", parse(R"({"kind":"diskLow","message":"poco"})"));
  host->on_recorder_event("gameEvent", parse(R"({"gameId":"g","kind":"kill","label":"x","at":3})"));
  EXPECT_EQ(text_of(shell.events("recorder://warning").at(0).payload), R"({"kind":"diskLow","message":"poco"})");
  EXPECT_EQ(shell.events("recorder://game-event").size(), 1u);

  shell.clear();
  desktop.overlay.clear();
  // None of these may have any effect: a warning of kind "nope", a clip with nothing but an id,
  // null params, a sample with one field and a "hello".
  for (auto [method, params] : {std::pair{"warning", R"({"kind":"nope","message":"x"})"},
                                std::pair{"clipSaved", R"({"id":"x"})"}, std::pair{"clipFailed", "null"},
                                std::pair{"perfSample", R"({"captureFps":1})"}, std::pair{"hello", "{}"}}) {
    host->on_recorder_event(method, parse(params));
  }
  // A clip accepted by mistake would show up only after the strand had run, so without this wait
  // the checks below could pass too early.
  drain();
  EXPECT_TRUE(shell.emitted.empty());
  EXPECT_TRUE(desktop.overlay.empty());
}

// Each step changes a few fields of the same status object and publishes it again, so fields not
// mentioned keep their value from the step before.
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

  // A session the recorder started by itself doesn't count as manual, even while it is recording.
  status.session_auto = true;
  host->publish_status(status);
  EXPECT_FALSE(state->manual_session->load());

  // Set by hand because the step before left it false. The session is still marked automatic, so a
  // host that worked the flag out again from a disconnected status would clear it; staying true
  // shows that it was left alone.
  state->manual_session->store(true);
  status.connected = false;
  status.state.reset();
  host->publish_status(status);
  EXPECT_TRUE(state->manual_session->load());
  // One refresh for each of the five statuses published so far, including the repeated and the
  // disconnected one.
  EXPECT_EQ(desktop.tray_refreshes.load(), 5);

  status.connected = true;
  status.state = "starting";
  status.has_session = false;
  host->publish_status(status);
  EXPECT_TRUE(state->current_settings().recorder.recording_enabled);
  EXPECT_FALSE(state->manual_session->load());
}

// Sends each path once as a clip and once as a screenshot, and checks that both are refused for
// the same reason. Links are judged by where they lead, not by where they lie.
TEST_F(Host, OnlyARegularFileInsideTheUsersFoldersIsTakenAndTheRestIsNamed) {
  auto outside = temp.write("outside/secret.mp4");
  std::filesystem::create_directory_symlink(temp.path() / "outside", clips() / "Linked");
  std::filesystem::create_symlink(outside, clips() / "link.mp4");
  std::filesystem::create_directories(clips() / "Ediciones");
  // Opening a pipe that has no writer blocks the reader, so a host that opened the file before
  // checking its type would hang here.
  ASSERT_EQ(::mkfifo((clips() / "pipe.mp4").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", clips() / "device.mp4");
  const std::string kOutside = "fuera de la carpeta de clips";
  // The order of the checks shows in the reasons. A path with ".." is refused for that, though it
  // leads to a real file, and the link to /dev/zero is called not a regular file rather than
  // outside. The /etc/hostname case needs that file to exist on the machine running the test.
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {
      {"", "ruta vacía"},
      {"clips/a.mp4", "ruta relativa"},
      {(clips() / "../outside/secret.mp4").string(), "ruta con «..»"},
      {(clips() / "Nope/a.mp4").string(), "ruta que no se puede resolver"},
      {(clips() / "never-written.mp4").string(), "el archivo no existe"},
      // Never a folder: the clip folder itself (however it is spelled) would
      // open the folder above it to the pages.
      {clips().string(), "no es un archivo normal"},
      {(clips() / ".").string(), "no es un archivo normal"},
      {(clips() / "Ediciones").string(), "no es un archivo normal"},
      {(clips() / "pipe.mp4").string(), "no es un archivo normal"},
      {(clips() / "device.mp4").string(), "no es un archivo normal"},
      {outside.string(), kOutside},
      {"/etc/hostname", kOutside},
      {(clips() / "Linked/secret.mp4").string(), kOutside},
      {(clips() / "link.mp4").string(), kOutside},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    shell.clear();
    std::string id = "r" + std::to_string(n++);
    // The refusals are printed while the strand runs, so both drains have to fall inside the
    // capture. Draining between the two events also fixes the order of the lines.
    testing::internal::CaptureStderr();
    host->on_recorder_event("clipSaved", parse(clip_params(id, c.path, "hotkey", 1000)));
    drain();
    host->on_recorder_event("screenshotSaved",
                            parse(R"({"path":)" + json::to_string(json::Value(c.path)) + R"(,"createdAt":5,"game":null})"));
    drain();
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "clip del recorder rechazado (" + c.why + "): " + c.path + "\n" +
                       "captura del recorder rechazada (" + c.why + "): " + c.path + "\n");
    EXPECT_FALSE(has_row(id));
    EXPECT_TRUE(shell.allowed.empty()) << "no folder outside is opened to the pages";
    // A real file the recorder wrote where the user never chose is told as
    // a clip that did not reach the library; the rest was no clip at all.
    auto told = shell.events("library://clip-not-stored");
    // One at most, although two events were sent: a refused screenshot is not reported to the
    // pages.
    EXPECT_EQ(told.size(), c.why == kOutside ? 1u : 0u);
    EXPECT_EQ(shell.emitted.size(), told.size());
    if (!told.empty()) {
      EXPECT_EQ(told[0].payload.find("reason")->as_string(), i18n_text("es", "notify.clipOutsideFolders"));
    }
  }
  auto count = talvo::library::query_library_counts(*state->db);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->all, 0u);
}

TEST_F(Host, AClipInAFolderUsedEarlierInThisRunOrInALibraryFolderIsStored) {
  auto before = temp.path() / "old clips";
  auto imported = temp.path() / "Medal";
  {
    // The host reads these settings from its strand, so the folders are changed under the settings
    // lock.
    std::unique_lock lock(state->settings->lock);
    state->settings->earlier_clip_folders.push_back(before);
    state->settings->value.library_folders.push_back(imported);
  }
  auto session = temp.write("old clips/Game/long.mp4");
  auto library_file = temp.write("Medal/x.mp4");
  // A regular file like the other two, but in a folder that no setting names.
  auto never = temp.write("Downloads/y.mp4");
  saved(clip_params("s", session.string(), "session", 1000));
  saved(clip_params("m", library_file.string(), "hotkey", 1000));
  saved(clip_params("n", never.string(), "hotkey", 1000));
  EXPECT_TRUE(has_row("s")) << "a recording that began before the folder changed";
  EXPECT_TRUE(has_row("m"));
  EXPECT_FALSE(has_row("n"));
  auto told = shell.events("library://clip-not-stored");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].payload.find("path")->as_string(), never.string());
}

// A bad thumbnail costs the clip its picture and nothing more. The three cases are a file
// elsewhere, a file in the data folder's thumbnails, and that thumbnails folder itself, which is
// refused for not being a file.
TEST_F(Host, AThumbnailOutsideOurFoldersIsDroppedTheClipKept) {
  auto ours = state->data_dir / "thumbnails";
  auto elsewhere = temp.write("outside/x.jpg");
  auto mine = temp.write("data/thumbnails/b.jpg");
  testing::internal::CaptureStderr();
  saved(clip_params("a", in_clips("a.mp4"), "hotkey", 1000, "", elsewhere.string()));
  saved(clip_params("b", in_clips("b.mp4"), "hotkey", 1000, "", mine.string()));
  saved(clip_params("c", in_clips("c.mp4"), "hotkey", 1000, "", ours.string()));
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "miniatura del recorder descartada (fuera de la carpeta de clips): " + elsewhere.string() + "\n" +
                     "miniatura del recorder descartada (no es un archivo normal): " + ours.string() + "\n");
  auto a = talvo::library::load_clip(*state->db, "a");
  ASSERT_TRUE(a && a->has_value());
  EXPECT_FALSE((*a)->thumbnail_path);
  auto b = talvo::library::load_clip(*state->db, "b");
  ASSERT_TRUE(b && b->has_value());
  EXPECT_EQ((*b)->thumbnail_path, mine);
  // Read in clip order: a opens the clip folder, b opens the clip folder and then the thumbnail
  // folder, c opens the clip folder again. A dropped thumbnail opens nothing.
  EXPECT_EQ(shell.allowed, (std::vector<std::filesystem::path>{clips(), clips(), ours, clips()}));
}

// The limit is 2^50 bytes, inclusive, so one byte more is refused. SQLite stores signed 64-bit
// integers, where UINT64_MAX would turn into -1, so such a size must be stopped before it reaches
// a row.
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
    // Replaces the size of 10 that clip_params writes. The file on disk stays small, and the first
    // case is still stored: the claimed size is not compared with the file.
    params.as_object().set("sizeBytes", json::Value(c.size));
    testing::internal::CaptureStderr();
    host->on_recorder_event("clipSaved", params);
    drain();
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(talvo::library::load_clip(*state->db, id)->has_value(), c.stored);
    std::string line = "clip del recorder rechazado (tamaño imposible: " + std::to_string(c.size) + " bytes): " +
                       in_clips(id + ".mp4") + "\n";
    EXPECT_EQ(err, c.stored ? "" : line);
  }
}

TEST_F(Host, AClipWhoseRowCannotBeWrittenIsToldAndAddedOnceTheLibraryTakesIt) {
  // A failed ASSERT inside the lambda returns from the lambda alone; the test would carry on after
  // it.
  auto exec = [this](const char* sql) { ASSERT_TRUE(state->db->lock().exec(sql)); };
  exec("PRAGMA query_only = 1");  // as a read-only database answers
  state->settings->value.language = "en";
  testing::internal::CaptureStderr();
  saved(clip_params("a", in_clips("a.mp4"), "auto", 1000));
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "no se pudo guardar el clip en la biblioteca: attempt to write a readonly database\n");
  EXPECT_FALSE(has_row("a"));
  EXPECT_EQ(host->unstored_count(), 1u);
  auto told = shell.events("library://clip-not-stored");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text,
            R"({"path":)" + json::to_string(json::Value(clips().string() + "/a.mp4")) +
                R"(,"reason":"attempt to write a readonly database"})");
  ASSERT_EQ(desktop.overlay.size(), 1u);
  // The notice takes the kind "failed" instead of the "auto" its trigger would have given.
  EXPECT_EQ(desktop.overlay[0].kind, "failed");
  EXPECT_EQ(desktop.overlay[0].title, "The clip was saved to disk, but it couldn't be added to the library");
  EXPECT_EQ(desktop.overlay[0].detail, "attempt to write a readonly database");
  EXPECT_TRUE(shell.events("library://changed").empty());

  // Writable again: the next try (on a timer, or before the next clip) adds it.
  exec("PRAGMA query_only = 0");
  // Waits for the event rather than draining, because the retry may still be on its timer and not
  // on the strand.
  ASSERT_TRUE(shell.wait_event("library://changed", [](const json::Value& v) {
    return v.find("clip")->find("id")->as_string() == "a";
  }));
  // The event can go out before the strand is done with the clip; after this the row, the count
  // and the hook's list are settled.
  drain();
  EXPECT_TRUE(has_row("a"));
  EXPECT_EQ(host->unstored_count(), 0u);
  // A single entry: the failed first try didn't call the hook.
  EXPECT_EQ(limited_ids(), std::vector<std::string>{"a"});
}

TEST_F(Host, TheRecorderIsReadOnWhileTheLibraryMakesClipsWait) {
  ExternalLock lock(database());
  ASSERT_TRUE(lock.held());
  // The strand is held up too, so nothing of the clips can have run: what
  // reaches the pages below came straight from the reading path.
  std::promise<void> release;
  // A shared future can be copied into the task, which then holds its own handle to wait on.
  auto released = release.get_future().share();
  host->after_queued([released] { released.wait(); });
  for (int i = 0; i < 6; ++i)
    host->on_recorder_event("clipSaved", parse(clip_params("c" + std::to_string(i), in_clips("c" + std::to_string(i) + ".mp4"), "hotkey", 1000)));
  host->on_recorder_event("warning", parse(R"({"kind":"diskLow","message":"poco"})"));
  host->on_recorder_event("clipFailed", parse(R"({"reason":"codec"})"));
  app::RecorderStatusView status;
  status.connected = true;
  status.state = "paused";
  status.json = json::Object{{"connected", json::Value(true)}};
  // Pausing has to work at once even though the settings can't be saved under the lock, so the
  // value in memory changes first.
  host->publish_status(status);
  EXPECT_EQ(shell.events("recorder://warning").size(), 1u);
  EXPECT_EQ(shell.events("recorder://clip-failed").size(), 1u);
  EXPECT_EQ(shell.events("recorder://status").size(), 1u);
  EXPECT_FALSE(state->current_settings().recorder.recording_enabled) << "in force, though not stored";
  // Has to come before drain(), which would otherwise wait for a strand that is waiting for this
  // promise.
  release.set_value();
  drain();
  // Each new clip tried the oldest one waiting, once, and queued behind it.
  EXPECT_EQ(host->unstored_count(), 6u);
  lock.release();
  // c5 was queued last and the clips are stored in order, so its event means the five before it
  // are in.
  ASSERT_TRUE(shell.wait_event("library://changed", [](const json::Value& v) {
    return v.find("clip")->find("id")->as_string() == "c5";
  }));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(has_row("c" + std::to_string(i)));
  EXPECT_EQ(host->unstored_count(), 0u);
}

// What a second run finds: a fresh host on the same library and data folder.
class HostRestart : public Host {
 protected:
  // Quit or kill -9: the run's memory is gone, and with it every retry it
  // had under way.
  void end_run() {
    // With no host left there is nothing to end, so a second call is harmless.
    if (!host) return;
    drain();
    // Dropping the fixture's pointer may not destroy the host, since work under way can hold its
    // own. The weak pointer shows when the last owner is gone, which keeps two hosts from working
    // on one pending file. The wait gives up after 30000 sleeps of 1 ms, some 30 s at least.
    std::weak_ptr<app::RecorderHost> old = host;
    host.reset();
    for (int i = 0; i < 30000 && !old.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(old.expired());
  }
  // The new host shares the database, settings and session flag with the old one, so what is lost
  // is the host's own memory. A test that needs settings forgotten as well has to clear them
  // itself. The storage hook isn't set on the new host, so its clips don't show up in limited.
  std::shared_ptr<app::RecorderHost> next_run() {
    end_run();
    auto next = std::make_shared<app::RecorderHost>(app, state->db, state->settings, state->manual_session);
    next->keep_pending_in(state->data_dir);
    // keep_pending_in leaves its work to the strand; after this the kept items have had their
    // first try.
    drain(*next);
    return next;
  }
  std::filesystem::path pending_file() const { return state->data_dir / "pending-clips.jsonl"; }
  // Read as binary so that texts can be compared byte for byte. A missing file gives an empty
  // string.
  std::string file_text(const std::filesystem::path& p) const {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(HostRestart, ClipsKeptForLaterSurviveTheEndOfTheRunAndTheSameFaultAtTheNextStart) {
  // Comes before the first clip, so that whatever can't be stored is written to the pending file.
  host->keep_pending_in(state->data_dir);
  ExternalLock lock(database());
  ASSERT_TRUE(lock.held());
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(in_clips("k" + std::to_string(i) + ".mp4"));
    saved(clip_params("k" + std::to_string(i), files.back(), "hotkey", 1000));
  }
  host->on_recorder_event("screenshotSaved",
                          parse(R"({"path":)" + json::to_string(json::Value(in_clips("shot.png"))) +
                                R"(,"createdAt":5,"game":null})"));
  drain();
  EXPECT_EQ(host->unstored_count(), 4u);
  auto kept = file_text(pending_file());
  // Counting line breaks counts items, three clips and a screenshot, because a break inside a file
  // name is escaped.
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 4) << kept;

  // The next start meets the same lock: nothing is lost or stored twice.
  auto second = next_run();
  EXPECT_EQ(second->unstored_count(), 4u);
  // A failed retry must leave the file exactly as it was, neither shortened nor with items added
  // twice.
  EXPECT_EQ(file_text(pending_file()), kept);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(has_row("k" + std::to_string(i)));

  // And the one after, once the lock is gone, stores them all, in order.
  lock.release();
  // next_run() ends the run held in host, so the second host has to be moved there first.
  // Otherwise it would live on beside the third with the same pending file.
  host = std::move(second);
  auto third = next_run();
  EXPECT_EQ(third->unstored_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(pending_file()));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(has_row("k" + std::to_string(i)));
  auto counts = talvo::library::query_library_counts(*state->db);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->all, 4u);
  // Stored quietly: the library changes, no notice about a clip of an
  // earlier run.
  EXPECT_FALSE(shell.events("library://changed").empty());
  // Notices of kind "failed" from the first run may still be in the list, so the check looks for
  // "clip" rather than for an empty list.
  for (const auto& n : desktop.overlay) EXPECT_NE(n.kind, "clip");
  host = std::move(third);
}

TEST_F(HostRestart, ADamagedPendingFileLosesOnlyItsDamagedLinesAndIsKeptAside) {
  // Makes a line with the program's own writer, line break included, so the damage done below
  // starts from a valid one.
  auto item = [&](std::string id, std::string file) {
    app::PendingItem it;
    it.clip = talvo::rpc::clip_info_from_value(parse(clip_params(id, file, "hotkey", 1000))).value();
    it.folder = clips();
    return app::pending_line(it).value();
  };
  auto good1 = item("g1", in_clips("g1.mp4"));
  // A line break in the file name must not split the item over two lines.
  auto good2 = item("g2", in_clips("line\nbreak.mp4"));
  auto flipped = item("bad", in_clips("bad.mp4"));
  // One changed bit has to be enough for the line to count as damaged.
  flipped[20] ^= 0x01;
  auto torn = item("torn", in_clips("torn.mp4"));
  // Half a line without its line break, as a write cut short would leave at the end of the file.
  torn.resize(torn.size() / 2);
  std::filesystem::create_directories(state->data_dir);
  // Damaged lines stand before and after good2, so reading has to go on past them. The temporary
  // stream closes at the end of this statement, which puts the whole text on disk before the next
  // run reads it.
  std::ofstream(pending_file(), std::ios::binary) << good1 << "garbage\n" << flipped << good2 << torn;

  talvo::test::StderrToFile capture(temp / "stderr.txt");
  auto next = next_run();
  auto err = capture.text();
  // The three are "garbage", the line with the changed bit and the torn one.
  EXPECT_NE(err.find("clips pendientes: líneas dañadas que no se pueden leer: 3\n"), std::string::npos) << err;
  EXPECT_NE(err.find("clips pendientes: se guarda una copia del archivo dañado en "), std::string::npos) << err;
  EXPECT_TRUE(has_row("g1"));
  EXPECT_TRUE(has_row("g2"));
  EXPECT_FALSE(has_row("bad"));
  // Both good items are stored and nothing is left waiting, so the file goes; the damaged original
  // survives as the single copy counted below.
  EXPECT_FALSE(std::filesystem::exists(pending_file()));
  int copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(state->data_dir))
    if (e.path().filename().string().starts_with("pending-clips.jsonl.damaged-")) ++copies;
  EXPECT_EQ(copies, 1);
  host = std::move(next);
}

TEST_F(HostRestart, AKeptItemWhoseFileIsGoneByTheNextStartIsDroppedWithALine) {
  host->keep_pending_in(state->data_dir);
  {
    ExternalLock lock(database());
    saved(clip_params("gone", in_clips("gone.mp4"), "hotkey", 1000));
    saved(clip_params("stays", in_clips("stays.mp4"), "hotkey", 1000));
    EXPECT_EQ(host->unstored_count(), 2u);
    // The run ends inside the block, while the lock is still held. Let go earlier, a retry could
    // store both clips before the file is removed.
    end_run();
  }
  std::filesystem::remove(clips() / "gone.mp4");
  talvo::test::StderrToFile capture(temp / "stderr.txt");
  auto next = next_run();
  auto err = capture.text();
  EXPECT_NE(err.find("clip del recorder rechazado (el archivo no existe): " + (clips() / "gone.mp4").string()),
            std::string::npos)
      << err;
  EXPECT_TRUE(has_row("stays"));
  EXPECT_FALSE(has_row("gone"));
  EXPECT_FALSE(std::filesystem::exists(pending_file()));
  host = std::move(next);
}

TEST_F(HostRestart, AFullDiskStillKeepsTheClipsTheLibraryCannotTake) {
  // The data folder on a disk of its own, filled once the library is open.
  talvo::test::SmallDisk disk(temp / "disk", 48 << 20);
  // Where no small disk can be set up the test is skipped with the reason rather than failed.
  if (!disk.usable()) GTEST_SKIP() << disk.why_not();
  auto data = disk.path() / "data";
  auto opened = talvo::db::open_database(data / "talvo.db");
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto db = *opened;
  // A host of its own, since the data folder lies on the small disk. The clip's file stays in the
  // usual clip folder, so the lack of room hits the pending file and not the recording.
  auto h = std::make_shared<app::RecorderHost>(app, db, state->settings, state->manual_session);
  h->keep_pending_in(data);
  drain(*h);
  // The reserve takes up room that can be freed by deleting it, which lets the clip's line be
  // written when the disk is full.
  ASSERT_TRUE(std::filesystem::exists(data / "pending-clips.reserve")) << "a reserve while there is room";
  ExternalLock lock(data / "talvo.db");
  disk.fill();
  h->on_recorder_event("clipSaved", parse(clip_params("full", in_clips("full.mp4"), "hotkey", 1000)));
  drain(*h);
  EXPECT_EQ(h->unstored_count(), 1u);
  EXPECT_FALSE(std::filesystem::exists(data / "pending-clips.reserve")) << "given up for the clip";
  auto line = file_text(data / "pending-clips.jsonl");
  // The reader takes a line without its line break, so the last character is cut off.
  ASSERT_TRUE(app::read_pending_line(line.substr(0, line.size() - 1))) << line;
  // Dropped before the lock is let go, to leave the clip to the next host.
  h.reset();
  lock.release();
  disk.give_back();
  auto next = std::make_shared<app::RecorderHost>(app, db, state->settings, state->manual_session);
  next->keep_pending_in(data);
  drain(*next);
  EXPECT_TRUE(talvo::library::load_clip(*db, "full")->has_value());
  EXPECT_TRUE(std::filesystem::exists(data / "pending-clips.reserve")) << "taken back once there is room";
}

TEST_F(HostRestart, AClipKeptFromAFolderUsedEarlierInTheRunIsStoredAtTheNextStart) {
  // A recording that began before the user moved the clip folder ends in the
  // old one while the library is locked; the next run knows only the new
  // folder.
  auto before = temp.path() / "old clips";
  {
    std::unique_lock lock(state->settings->lock);
    state->settings->earlier_clip_folders.push_back(before);
  }
  host->keep_pending_in(state->data_dir);
  auto session = temp.write("old clips/Game/long.mp4");
  {
    ExternalLock lock(database());
    ASSERT_TRUE(lock.held());
    saved(clip_params("s", session.string(), "session", 1000));
    EXPECT_EQ(host->unstored_count(), 1u);
    end_run();
  }
  {
    std::unique_lock lock(state->settings->lock);
    // Both runs share one settings object in the test, so what a real restart would forget is
    // cleared by hand. After this, the old folder can be known from the kept item alone.
    state->settings->earlier_clip_folders.clear();
  }
  talvo::test::StderrToFile capture(temp / "stderr.txt");
  auto next = next_run();
  EXPECT_TRUE(has_row("s")) << capture.text();
  EXPECT_EQ(next->unstored_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(pending_file()));
  host = std::move(next);
}

TEST_F(HostRestart, WhatTheHostIsHandedAsTheProgramEndsIsKeptUntriedForTheNextStart) {
  host->keep_pending_in(state->data_dir);
  // Lets the start-up work on the pending file finish before the lock is taken and the strand is
  // blocked.
  drain();
  ExternalLock lock(database());
  ASSERT_TRUE(lock.held());
  // The recorder's last clips reach the strand while it is busy.
  std::promise<void> release;
  auto released = release.get_future().share();
  host->after_queued([released] { released.wait(); });
  for (int i = 0; i < 3; ++i)
    host->on_recorder_event("clipSaved", parse(clip_params("q" + std::to_string(i),
                                                           in_clips("q" + std::to_string(i) + ".mp4"), "hotkey", 1000)));
  host->on_recorder_event("screenshotSaved", parse(R"({"path":)" + json::to_string(json::Value(in_clips("q.png"))) +
                                                   R"(,"createdAt":5,"game":null})"));
  talvo::test::StderrToFile capture(temp / "stderr.txt");
  // Running out of time returns false but still puts the host into its ending state: the clips
  // queued behind the blocked task are then kept without a try.
  EXPECT_FALSE(host->finish(std::chrono::milliseconds(0))) << "the strand is still busy";
  release.set_value();
  // The second call waits for the strand to work through what is queued, and two minutes is just a
  // generous limit.
  EXPECT_TRUE(host->finish(std::chrono::minutes(2)));
  auto err = capture.text();
  EXPECT_EQ(err.find("no se pudo guardar"), std::string::npos) << "the library is not tried any more: " << err;
  EXPECT_NE(err.find("al salir: se añadirá a la biblioteca en el próximo inicio: " + in_clips("q2.mp4")),
            std::string::npos)
      << err;
  EXPECT_TRUE(shell.events("library://clip-not-stored").empty()) << "nobody is told as the program ends";
  // Three clips and a screenshot, one line each.
  auto kept = file_text(pending_file());
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 4) << kept;

  lock.release();
  auto next = next_run();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(has_row("q" + std::to_string(i)));
  auto counts = talvo::library::query_library_counts(*state->db);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->all, 4u);
  EXPECT_FALSE(std::filesystem::exists(pending_file()));
  host = std::move(next);
}

TEST_F(HostRestart, ARunEndedBetweenStoringKeptClipsAndRewritingTheFileStoresNothingTwice) {
  // The kept items were stored, but the run ended before the file was
  // rewritten without them: the next start finds them again.
  auto item = [&](std::string id) {
    app::PendingItem it;
    it.clip = talvo::rpc::clip_info_from_value(parse(clip_params(id, in_clips(id + ".mp4"), "hotkey", 1000))).value();
    it.folder = clips();
    return it;
  };
  auto stored = item("stored");
  auto waiting = item("waiting");
  // Puts the row in directly, without the host, so the file written below lists a clip the library
  // holds already.
  ASSERT_TRUE(talvo::library::insert_recorded_clip(*state->db, stored.clip, "hotkey"));
  std::filesystem::create_directories(state->data_dir);
  std::ofstream(pending_file(), std::ios::binary) << app::pending_line(stored).value()
                                                  << app::pending_line(waiting).value();
  talvo::test::StderrToFile capture(temp / "stderr.txt");
  auto next = next_run();
  EXPECT_TRUE(has_row("stored"));
  EXPECT_TRUE(has_row("waiting"));
  auto counts = talvo::library::query_library_counts(*state->db);
  ASSERT_TRUE(counts);
  // The kept clip that was in the library already adds no second row.
  EXPECT_EQ(counts->all, 2u);
  EXPECT_EQ(next->unstored_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(pending_file()));
  // Meeting a stored clip again is no failure, so it leaves no error line and the item is dropped
  // from the file.
  EXPECT_EQ(capture.text().find("no se pudo guardar"), std::string::npos) << capture.text();
  host = std::move(next);
}
