// The tray's labels in both languages, its menu as built, refreshes and actions.
#include <gtest/gtest.h>

#include <map>

#include "i18n/translate.hpp"
#include "protocol/json/writer.hpp"
#include "tray/actions.hpp"
#include "tray/icon.hpp"
#include "tray/status.hpp"
#include "tray/tray.hpp"

using namespace talvo;
using namespace talvo::tray;

namespace {

// The tray's texts as users read them.
const std::map<std::string, std::pair<std::string, std::string>> kTexts = {
    {"status.starting", {"Iniciando…", "Starting…"}},
    {"status.offline", {"Grabador desconectado", "Recorder offline"}},
    {"status.idle", {"Esperando un juego", "Waiting for a game"}},
    {"status.recording", {"Grabando", "Recording"}},
    {"status.paused", {"Grabación en pausa", "Recording paused"}},
    {"status.error", {"Error del grabador", "Recorder error"}},
    {"status.session", {"Grabación completa", "Full recording"}},
    {"tray.saveClip", {"Guardar clip ahora", "Save clip now"}},
    {"tray.sessionStart", {"Empezar grabación completa", "Start full recording"}},
    {"tray.sessionStop", {"Detener grabación completa", "Stop full recording"}},
    {"tray.pause", {"Pausar grabación", "Pause recording"}},
    {"tray.resume", {"Reanudar grabación", "Resume recording"}},
    {"tray.open", {"Abrir TALVO", "Open TALVO"}},
    {"tray.folder", {"Abrir carpeta de clips", "Open clip folder"}},
    {"tray.quit", {"Salir de TALVO", "Quit TALVO"}},
    {"game.desktop", {"Escritorio", "Desktop"}},
    {"error.recorderOffline",
     {"El grabador no está en marcha; TALVO lo está reiniciando", "The recorder isn't running; TALVO is restarting it"}},
    {"error.recorderRestarting",
     {"El grabador se está reiniciando; inténtalo en unos segundos", "The recorder is restarting; try again in a few seconds"}},
    {"error.recorderTimeout", {"El grabador no respondió a tiempo", "The recorder didn't respond in time"}},
};

// Looks texts up in kTexts with the same rules as the program's table: exactly "en" gives English,
// any other language Spanish, and an unknown key an empty string. It lets the label tests run
// without the real table; MessageTableHoldsTheTrayTexts compares the two, so a changed wording has
// to be changed in both.
std::string translate(std::string_view language, std::string_view key) {
  auto it = kTexts.find(std::string(key));
  if (it == kTexts.end()) return "";
  return language == "en" ? it->second.second : it->second.first;
}

// A status with the recorder link up and a state present. Rows that need the link down, or no
// state at all, build TrayStatus directly.
TrayStatus connected(RecorderStateKind kind, std::optional<TrayGame> game = std::nullopt, bool session = false) {
  return TrayStatus{true, TrayRecorderState{kind, std::move(game), session}};
}

// Keeps the menu twice: `spec` is what create() received and isn't changed by later updates, while
// `shown` holds the current text and enabled flag by entry id. Tests of the build look at `spec`,
// tests of a refresh at `shown` and `tooltip`.
class FakeBackend : public TrayBackend {
 public:
  Result<void> create(const TraySpec& s) override {
    // Fails before anything is stored, so the fake stays as it was constructed.
    if (fail_create) return Error("sin bandeja");
    spec = s;
    // Separators are skipped, so `shown` starts with just the entries that have a text and a state
    // to update.
    for (const auto& e : s.menu)
      if (!e.separator) shown[e.id] = {e.text, e.enabled};
    tooltip = s.tooltip;
    return ok();
  }
  // The failure switch covers texts alone. set_enabled() and set_tooltip() still succeed, which is
  // how RefreshStepsFailIndependently can tell that the other steps went on.
  Result<void> set_text(std::string_view id, std::string_view text) override {
    if (fail_texts) return Error("falla");
    shown[std::string(id)].first = text;
    return ok();
  }
  Result<void> set_enabled(std::string_view id, bool enabled) override {
    shown[std::string(id)].second = enabled;
    return ok();
  }
  // Knows one icon id, the same one that BuildsTheNineEntryMenu expects in the spec. A refresh
  // that asked for another id would leave the tooltip unchanged and fail the tooltip checks.
  bool has_icon(std::string_view id) override { return icon_present && id == "talvo"; }
  // Puts the menu as it now stands back together: order, ids and separators come from `spec`, text
  // and enabled flag from `shown`. After set_text("status", "X"), the status entry returned here
  // reads "X" while `spec` keeps the text from the build.
  std::vector<MenuEntry> entries() override {
    auto out = spec.menu;
    for (auto& e : out)
      if (!e.separator) std::tie(e.text, e.enabled) = shown[e.id];
    return out;
  }
  Result<void> set_tooltip(std::string_view text) override {
    tooltip = text;
    return ok();
  }
  TraySpec spec;
  std::map<std::string, std::pair<std::string, bool>> shown;
  std::string tooltip;
  bool fail_create = false, fail_texts = false, icon_present = true;
};

// Writes each action as one line in `calls`, so a test can compare the whole sequence at once.
// Completions and posted functions run inside the call that gets them; when a tray handler
// returns, its failure handling is over too, and no test has to wait.
class FakeHost : public TrayHost {
 public:
  std::string language() override { return lang; }
  bool recording_enabled() override { return recording; }
  std::string clip_folder() override { return folder; }
  std::string translate(std::string_view l, std::string_view key) override { return ::translate(l, key); }
  TrayStatus recorder_status() override { return status; }
  void set_recording(bool enabled, ActionDone done) override {
    // Logged before done() runs, so a notification raised by the completion comes after the
    // request in `calls`. The failure test relies on that order.
    calls.push_back("setRecording " + std::string(enabled ? "true" : "false"));
    done(failure);
  }
  void set_session(bool active, ActionDone done) override {
    calls.push_back("setSession " + std::string(active ? "true" : "false"));
    done(failure);
  }
  void request_recorder(std::string method, json::Value params, ActionDone done) override {
    // The parameters are logged as JSON text, so the expected line checks the method and its
    // arguments together.
    calls.push_back(method + " " + json::to_string(params));
    done(failure);
  }
  void request_quit() override { calls.push_back("quit"); }
  bool main_window_exists() override { return window; }
  // This and main_window_show() return false, yet the "open" row expects all three window calls: a
  // step that reports false must not stop the ones after it.
  bool main_window_unminimize() override { calls.push_back("unminimize"); return false; }
  bool main_window_show() override { calls.push_back("show"); return false; }
  bool main_window_focus() override { calls.push_back("focus"); return true; }
  void open_path(const std::string& path) override { calls.push_back("open " + path); }
  void notify(std::string_view title, std::string_view body) override {
    calls.push_back("notify " + std::string(title) + " | " + std::string(body));
  }
  // Runs at once on the calling thread, so the tests need no main loop.
  void post_to_main(std::function<void()> fn) override { fn(); }
  std::shared_ptr<TrayItems> tray_items() override { return items; }
  void store_tray_items(std::shared_ptr<TrayItems> i) override { items = std::move(i); }

  std::string lang = "es";
  bool recording = true;
  std::string folder = "/home/u/Videos/TALVO Clips";
  TrayStatus status;
  // Handed to every completion. Left at its default it stands for success: the session rows of
  // MenuEntriesDoWhatTheySay expect no notification after the request.
  ActionResult failure;
  bool window = true;
  std::vector<std::string> calls;
  std::shared_ptr<TrayItems> items;
};

}  // namespace

// The rows fix an order of precedence. A link that is down wins over any state kept from before;
// then a missing state reads as starting; then a running session wins over the kind, so Idle with
// a session still says "Full recording". The game's name follows for recordings and sessions, but
// not when paused.
TEST(TrayLabels, StatusLineTableInBothLanguages) {
  // The desktop carries a Spanish name on purpose: the English row expects "Desktop", so showing
  // the recorder's name as it came would fail.
  TrayGame cs2{"cs2", "Counter-Strike 2"}, desktop{"desktop", "Escritorio"};
  struct Case {
    const char* name;
    TrayStatus status;
    const char* es;
    const char* en;
  } cases[] = {
      {"offline", TrayStatus{false, std::nullopt}, "Grabador desconectado", "Recorder offline"},
      {"offline with a stale state", TrayStatus{false, TrayRecorderState{RecorderStateKind::Recording, cs2, true}},
       "Grabador desconectado", "Recorder offline"},
      {"no state", TrayStatus{true, std::nullopt}, "Iniciando…", "Starting…"},
      {"starting", connected(RecorderStateKind::Starting), "Iniciando…", "Starting…"},
      {"idle", connected(RecorderStateKind::Idle), "Esperando un juego", "Waiting for a game"},
      {"recording", connected(RecorderStateKind::Recording), "Grabando", "Recording"},
      {"recording a game", connected(RecorderStateKind::Recording, cs2), "Grabando · Counter-Strike 2",
       "Recording · Counter-Strike 2"},
      // The recorder names the desktop in its own words; the tray in the interface's.
      {"recording the desktop", connected(RecorderStateKind::Recording, desktop), "Grabando · Escritorio",
       "Recording · Desktop"},
      {"paused", connected(RecorderStateKind::Paused, cs2), "Grabación en pausa", "Recording paused"},
      {"error", connected(RecorderStateKind::Error), "Error del grabador", "Recorder error"},
      {"session", connected(RecorderStateKind::Recording, std::nullopt, true), "Grabación completa", "Full recording"},
      {"session with a game", connected(RecorderStateKind::Idle, cs2, true), "Grabación completa · Counter-Strike 2",
       "Full recording · Counter-Strike 2"},
      {"session on the desktop", connected(RecorderStateKind::Recording, desktop, true), "Grabación completa",
       "Full recording"},
      // A menu cannot isolate a name: its bidirectional controls are left out.
      {"a game named with an override", connected(RecorderStateKind::Recording, TrayGame{"x", "clip\u202Egnp.exe"}),
       "Grabando · clipgnp.exe", "Recording · clipgnp.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tray_labels("es", c.status, translate).status, c.es);
    EXPECT_EQ(tray_labels("en", c.status, translate).status, c.en);
    // The tooltip is a fixed prefix followed by the same status line, so it needs no column of its
    // own in the table.
    EXPECT_EQ(tray_labels("es", c.status, translate).tooltip, std::string("TALVO DEDOR — ") + c.es);
  }
}

// The toggle follows the kind alone, so a kept Paused state says "Resume recording" even offline.
// The session entry says "Stop" when the link is up and a session runs; it is enabled when the
// link is up and either a session runs or the recorder isn't paused. Saving needs the link up and
// the kind Recording: "session while paused" can therefore stop the session but not save a clip.
TEST(TrayLabels, ToggleSessionAndSaveEntriesTellWhatTheWindowTells) {
  struct Case {
    const char* name;
    TrayStatus status;
    const char* toggle;
    const char* session;
    bool session_enabled;
    bool save_enabled;
  } cases[] = {
      {"offline", TrayStatus{false, std::nullopt}, "Pause recording", "Start full recording", false, false},
      {"offline, paused state kept", TrayStatus{false, TrayRecorderState{RecorderStateKind::Paused, std::nullopt, true}},
       "Resume recording", "Start full recording", false, false},
      {"no state", TrayStatus{true, std::nullopt}, "Pause recording", "Start full recording", true, false},
      {"idle", connected(RecorderStateKind::Idle), "Pause recording", "Start full recording", true, false},
      // Paused: no full recording starts, and there is nothing to save a clip from.
      {"paused", connected(RecorderStateKind::Paused), "Resume recording", "Start full recording", false, false},
      {"recording", connected(RecorderStateKind::Recording), "Pause recording", "Start full recording", true, true},
      {"session", connected(RecorderStateKind::Recording, std::nullopt, true), "Pause recording", "Stop full recording",
       true, true},
      // A full recording can always be stopped, paused or not.
      {"session while paused", connected(RecorderStateKind::Paused, std::nullopt, true), "Resume recording",
       "Stop full recording", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = tray_labels("en", c.status, translate);
    EXPECT_EQ(l.toggle, c.toggle);
    EXPECT_EQ(l.session, c.session);
    EXPECT_EQ(l.session_enabled, c.session_enabled);
    EXPECT_EQ(l.save_enabled, c.save_enabled);
  }
}

TEST(TrayLabels, OnlyExactlyEnIsEnglish) {
  for (const char* lang : {"EN", "en-US", "en ", "fr", ""}) {
    // A default TrayStatus has the link down, so the text looked up is status.offline, and Spanish
    // is expected for each of these settings.
    SCOPED_TRACE(lang);
    // The lookup decides; the tray passes the setting through untouched.
    EXPECT_EQ(tray_labels(lang, TrayStatus{}, translate).status, "Grabador desconectado");
  }
}

// The menu is built before any recorder state is applied: the status line says "starting", the
// toggle offers to pause, and the tooltip has no status after the name. The first refresh_tray()
// brings in the real state.
TEST(Tray, BuildsTheNineEntryMenu) {
  FakeHost host;
  auto backend = std::make_shared<FakeBackend>();
  ASSERT_TRUE(build_tray(host, backend));
  ASSERT_TRUE(host.items);
  const auto& menu = backend->spec.menu;
  ASSERT_EQ(menu.size(), 9u);
  std::vector<std::string> ids, texts;
  for (const auto& e : menu) {
    // Separators become "-", so one comparison checks their places along with the ids.
    ids.push_back(e.separator ? "-" : e.id);
    texts.push_back(e.text);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"status", "-", "save", "session", "toggle", "open", "folder", "-", "quit"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"Iniciando…", "", "Guardar clip ahora", "Empezar grabación completa",
                                             "Pausar grabación", "Abrir TALVO", "Abrir carpeta de clips", "",
                                             "Salir de TALVO"}));
  // The status line is there to be read, not chosen, so it is disabled from the start.
  EXPECT_FALSE(menu[0].enabled);
  // Indexes 1 and 7 are the separators. Even saving a clip starts enabled here, though a refresh
  // without a recording turns it off.
  for (std::size_t i : {2u, 3u, 4u, 5u, 6u, 8u}) EXPECT_TRUE(menu[i].enabled);
  EXPECT_EQ(backend->spec.id, "talvo");
  EXPECT_EQ(backend->spec.tooltip, "TALVO DEDOR");
  // The menu must not open on a left click, because that click shows the window (see
  // OnlyAReleasedLeftClickShowsTheWindow).
  EXPECT_FALSE(backend->spec.menu_on_left_click);
}

// The backend's error reaches the caller with its text unchanged. No items are stored with the
// host, so the tray counts as not built and a later refresh finds nothing to update.
TEST(Tray, BuildFailsWhenTheTrayCannotBeCreated) {
  FakeHost host;
  auto backend = std::make_shared<FakeBackend>();
  backend->fail_create = true;
  auto r = build_tray(host, backend);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "sin bandeja");
  EXPECT_FALSE(host.items);
}

TEST(Tray, IconImageIs32By32WithAlpha) {
  auto size = decode_png(tray_icon_png());
  ASSERT_TRUE(size) << size.error().to_string();
  EXPECT_EQ(size->width, 32);
  EXPECT_EQ(size->height, 32);
  EXPECT_TRUE(size->alpha);
  // A PNG starts with an 8-byte signature and a 25-byte header chunk, 33 bytes together. Cutting
  // at 40 keeps the size and colour type readable but loses the image data, so a decoder that
  // stopped after the header would wrongly succeed.
  std::vector<std::uint8_t> broken(tray_icon_png().begin(), tray_icon_png().begin() + 40);
  EXPECT_FALSE(decode_png(broken));
}

// Status changes may arrive before the tray exists. With no items stored, a refresh must return
// quietly and must not create them itself.
TEST(Tray, RefreshBeforeBuildDoesNothing) {
  FakeHost host;
  refresh_tray(host, TrayStatus{});
  EXPECT_FALSE(host.items);
}

// The language is asked for at each refresh, so changing the setting and refreshing is enough; the
// tray isn't built again.
TEST(Tray, LanguageChangeRelabelsEveryEntry) {
  FakeHost host;
  auto backend = std::make_shared<FakeBackend>();
  ASSERT_TRUE(build_tray(host, backend));
  refresh_tray(host, TrayStatus{});
  EXPECT_EQ(backend->shown["status"].first, "Grabador desconectado");
  // The build left this entry enabled; the default status has the link down, so the refresh has to
  // turn it off.
  EXPECT_FALSE(backend->shown["session"].second);
  EXPECT_EQ(backend->tooltip, "TALVO DEDOR — Grabador desconectado");

  host.lang = "en";
  refresh_tray(host, connected(RecorderStateKind::Paused));
  EXPECT_EQ(backend->shown["status"].first, "Recording paused");
  EXPECT_EQ(backend->shown["toggle"].first, "Resume recording");
  EXPECT_EQ(backend->shown["session"].first, "Start full recording");
  EXPECT_FALSE(backend->shown["session"].second);
  EXPECT_FALSE(backend->shown["save"].second);
  EXPECT_EQ(backend->tooltip, "TALVO DEDOR — Recording paused");
  // These four texts don't depend on the recorder's state. They are checked because a refresh that
  // rewrote just the state entries would leave them in the old language.
  EXPECT_EQ(backend->shown["save"].first, "Save clip now");
  EXPECT_EQ(backend->shown["open"].first, "Open TALVO");
  EXPECT_EQ(backend->shown["folder"].first, "Open clip folder");
  EXPECT_EQ(backend->shown["quit"].first, "Quit TALVO");

  // Going back to Spanish shows that the labels are worked out afresh each time and don't stay at
  // the last change.
  host.lang = "es";
  refresh_tray(host, connected(RecorderStateKind::Idle));
  EXPECT_EQ(backend->shown["save"].first, "Guardar clip ahora");
  EXPECT_EQ(backend->shown["quit"].first, "Salir de TALVO");
  EXPECT_EQ(backend->tooltip, "TALVO DEDOR — Esperando un juego");
}

// A refresh sets texts, enabled flags and the tooltip as separate steps. With every text refused,
// the session entry must still be disabled and the tooltip still updated.
TEST(Tray, RefreshStepsFailIndependently) {
  FakeHost host;
  auto backend = std::make_shared<FakeBackend>();
  ASSERT_TRUE(build_tray(host, backend));
  backend->fail_texts = true;
  refresh_tray(host, TrayStatus{});
  EXPECT_FALSE(backend->shown["session"].second);
  EXPECT_EQ(backend->tooltip, "TALVO DEDOR — Grabador desconectado");
  // Without the icon the tooltip isn't written: the idle status would have given "Esperando un
  // juego", but the offline tooltip from the refresh before remains.
  backend->icon_present = false;
  refresh_tray(host, connected(RecorderStateKind::Idle));
  EXPECT_EQ(backend->tooltip, "TALVO DEDOR — Grabador desconectado");
}

// "toggle" sends the opposite of the recording setting, whatever the recorder's state, while
// "session" goes by the status: it stops when a session runs and starts otherwise, even with no
// state known. The status line and unknown ids must do nothing.
TEST(TrayActions, MenuEntriesDoWhatTheySay) {
  struct Case {
    const char* id;
    bool recording;
    TrayStatus status;
    std::vector<std::string> calls;
  } cases[] = {
      {"toggle", true, {}, {"setRecording false"}},
      {"toggle", false, {}, {"setRecording true"}},
      {"session", true, TrayStatus{}, {"setSession true"}},
      {"session", true, connected(RecorderStateKind::Recording, std::nullopt, true), {"setSession false"}},
      {"session", true, connected(RecorderStateKind::Recording), {"setSession true"}},
      {"save", true, {}, {R"(saveClip {"seconds":null})"}},
      {"open", true, {}, {"unminimize", "show", "focus"}},
      {"folder", true, {}, {"open /home/u/Videos/TALVO Clips"}},
      {"quit", true, {}, {"quit"}},
      {"status", true, {}, {}},
      {"nonsense", true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // A new host for each row, so `calls` holds that row's actions alone.
    FakeHost host;
    host.recording = c.recording;
    host.status = c.status;
    on_tray_menu_event(host, c.id);
    EXPECT_EQ(host.calls, c.calls);
  }
}

// One press and release brings a Down and an Up; acting on Up alone shows the window once per
// click. The other rows change one field at a time from the accepted event, so each field is shown
// to matter.
TEST(TrayActions, OnlyAReleasedLeftClickShowsTheWindow) {
  struct Case {
    IconEvent event;
    bool shows;
  } cases[] = {
      {{IconEventKind::Click, MouseButton::Left, ButtonState::Up}, true},
      {{IconEventKind::Click, MouseButton::Left, ButtonState::Down}, false},
      {{IconEventKind::Click, MouseButton::Right, ButtonState::Up}, false},
      {{IconEventKind::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{IconEventKind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
      {{IconEventKind::Enter, MouseButton::Left, ButtonState::Up}, false},
      {{IconEventKind::Move, MouseButton::Left, ButtonState::Up}, false},
      {{IconEventKind::Leave, MouseButton::Left, ButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    FakeHost host;
    on_tray_icon_event(host, c.event);
    // Any logged call counts as showing the window; the exact sequence is checked by the "open"
    // row above.
    EXPECT_EQ(!host.calls.empty(), c.shows);
  }
  // When the main window doesn't exist, none of the three window steps may be tried.
  FakeHost no_window;
  no_window.window = false;
  show_main_window(no_window);
  EXPECT_TRUE(no_window.calls.empty());
}

// A failed session request ends in a notification titled with status.session in the host's
// language. Known kinds get a table text and their own message is ignored, hence the "x";
// NotRunning and Disconnected share one text, and Other shows its message as it came. Failed saves
// and toggles write a line to standard error instead, with the request's name and the message
// untranslated: the English "save" row expects Spanish.
TEST(TrayActions, FailuresEndInALineOrANotification) {
  struct Case {
    const char* id;
    const char* lang;
    ActionFailure failure;
    std::string notification;
    std::string line;
  } cases[] = {
      {"session", "es", {FailureKind::Restarting, "x"},
       "notify Grabación completa | El grabador se está reiniciando; inténtalo en unos segundos", ""},
      {"session", "en", {FailureKind::NotRunning, "x"},
       "notify Full recording | The recorder isn't running; TALVO is restarting it", ""},
      {"session", "en", {FailureKind::Disconnected, "x"},
       "notify Full recording | The recorder isn't running; TALVO is restarting it", ""},
      {"session", "es", {FailureKind::Timeout, "x"}, "notify Grabación completa | El grabador no respondió a tiempo", ""},
      {"session", "en", {FailureKind::Other, "no hay juego: sin ventana"},
       "notify Full recording | no hay juego: sin ventana", ""},
      {"save", "en", {FailureKind::Restarting, "El grabador se está reiniciando; inténtalo en unos segundos"}, "",
       "saveClip: El grabador se está reiniciando; inténtalo en unos segundos\n"},
      {"toggle", "es", {FailureKind::NotRunning, "El grabador no está en marcha; TALVO lo está reiniciando"}, "",
       "setRecording: El grabador no está en marcha; TALVO lo está reiniciando\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.lang);
    FakeHost host;
    host.lang = c.lang;
    host.failure = c.failure;
    ::testing::internal::CaptureStderr();
    // The completion runs inside this call, so the captured text already holds any line it wrote.
    on_tray_menu_event(host, c.id);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    if (c.notification.empty()) {
      // The single call is the request itself, so no notification was sent.
      EXPECT_EQ(host.calls.size(), 1u);
    } else {
      // The request is at index 0 and the notification at 1. ASSERT ends the test before calls[1]
      // could be read from a shorter list.
      ASSERT_EQ(host.calls.size(), 2u);
      EXPECT_EQ(host.calls[1], c.notification);
    }
  }
}

// The program's message table says what the tray shows.
TEST(TrayLabels, MessageTableHoldsTheTrayTexts) {
  // Ties the local copy of the texts to the program's table, so the label tests above can't pass
  // on wording that users no longer see.
  for (const auto& [key, texts] : kTexts) {
    SCOPED_TRACE(key);
    EXPECT_EQ(i18n::translate("es", key), texts.first);
    EXPECT_EQ(i18n::translate("en", key), texts.second);
  }
  // These keys aren't in kTexts, so they are checked one by one.
  EXPECT_EQ(i18n::translate("en", "error.noUpdate"), "There's no downloaded update to install");
  EXPECT_EQ(i18n::translate("es", "error.noUpdate"), "No hay ninguna actualización descargada para instalar");
  EXPECT_EQ(i18n::translate("es", "notify.clipSaved"), "Clip guardado");
  EXPECT_EQ(i18n::translate("en", "overlay.previewDetail"), "This is how it looks while you play");
}

// Follows a recorder state through tray_status() into the labels. The two games differ on purpose:
// the state's own game must be the one shown, not the session's.
TEST(TrayLabels, ReadsTheRecorderSnapshot) {
  rpc::StateEvent state;
  state.state = rpc::RecorderState::Recording;
  state.game = rpc::GameRef{"cs2", "Counter-Strike 2", "cs2.exe", 42};
  state.session = rpc::SessionStatus{};
  state.session->game = rpc::GameRef{"dota2", "Dota 2", "dota2.exe", 7};
  EXPECT_EQ(tray_labels("es", tray_status(true, state), translate).status, "Grabación completa · Counter-Strike 2");
  EXPECT_EQ(tray_labels("es", tray_status(false, state), translate).status, "Grabador desconectado");
  // With the state's game gone, the session still holds one, but its name must not be used
  // instead: the line is the bare "Grabación completa".
  state.game.reset();
  EXPECT_EQ(tray_labels("es", tray_status(true, state), translate).status, "Grabación completa");
  state.session.reset();
  state.state = rpc::RecorderState::Paused;
  EXPECT_EQ(tray_labels("en", tray_status(true, state), translate).toggle, "Resume recording");
  // A link that is up with no state received yet reads as starting, not as offline.
  EXPECT_EQ(tray_labels("en", tray_status(true, std::nullopt), translate).status, "Starting…");
}
