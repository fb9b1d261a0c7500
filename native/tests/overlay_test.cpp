// The notice window's logic: placement, the park/deliver handshake, auto-hide
// by generation with a fake clock, capture exclusion and the preview.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "overlay/overlay.hpp"
#include "protocol/json/writer.hpp"

using namespace talvo;
using namespace talvo::overlay;
using namespace std::chrono_literals;

// Sizes scale with dpi / 96 from a 360x88 window and a margin of 20. At 120 dpi the factor is
// 1.25, giving 450x110 and a margin of 25, so the top-right x is 1920 - 450 - 25 = 1445. An
// unknown or empty corner name falls back to the top right.
TEST(OverlayGeometry, PlacementTable) {
  WorkArea hd{0, 0, 1920, 1040};
  // The last two numbers are the right and bottom edges, not a width and height: this monitor
  // starts at x = 1920 and is 2560 wide. It catches code that forgets to add the area's own
  // origin.
  WorkArea second{1920, 0, 4480, 1400};
  struct Case {
    WorkArea area;
    double dpi;
    const char* corner;
    Placement expected;
  } cases[] = {
      {hd, 96, "topRight", {1540, 20, 360, 88}},
      {hd, 96, "bottomLeft", {20, 932, 360, 88}},
      {hd, 96, "topLeft", {20, 20, 360, 88}},
      {hd, 96, "bottomRight", {1540, 932, 360, 88}},
      {hd, 96, "middle", {1540, 20, 360, 88}},
      {hd, 96, "", {1540, 20, 360, 88}},
      {hd, 120, "topRight", {1920 - 450 - 25, 25, 450, 110}},
      {hd, 144, "bottomRight", {1920 - 540 - 30, 1040 - 132 - 30, 540, 132}},
      {hd, 108, "topLeft", {23, 23, 405, 99}},  // 22.5 rounds away from zero
      {second, 96, "topRight", {4480 - 360 - 20, 20, 360, 88}},
      {second, 192, "bottomLeft", {1920 + 40, 1400 - 176 - 40, 720, 176}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.corner) + " @" + std::to_string(c.dpi));
    Placement p = place_overlay(c.area, c.dpi, c.corner);
    EXPECT_EQ(p.x, c.expected.x);
    EXPECT_EQ(p.y, c.expected.y);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
  }
}

// Halves round away from zero on both sides. Values beyond the int range are clamped to its ends,
// since converting them directly would be undefined behaviour in C++, as it would be for NaN.
TEST(OverlayGeometry, RoundingSaturatesAndNaNIsZero) {
  EXPECT_EQ(round_to_pixels(22.5), 23);
  EXPECT_EQ(round_to_pixels(-22.5), -23);
  EXPECT_EQ(round_to_pixels(std::nan("")), 0);
  EXPECT_EQ(round_to_pixels(1e300), 2147483647);
  // Written as a subtraction because 2147483648 doesn't fit an int literal.
  EXPECT_EQ(round_to_pixels(-1e300), -2147483647 - 1);
}

// Compares the whole text, so both the order of the keys and the unescaped angle brackets are
// fixed.
TEST(OverlayToast, KeysInPageOrder) {
  OverlayToast t{"failed", "No se pudo guardar", "<disco lleno>", "bottomLeft", "#6cb8ff"};
  EXPECT_EQ(json::to_string(to_value(t)),
            R"({"kind":"failed","title":"No se pudo guardar","detail":"<disco lleno>","corner":"bottomLeft","accent":"#6cb8ff"})");
}

namespace {

// Records what the overlay logic asks of a window. The ready listener is kept instead of called,
// so a test decides when the page has loaded, or that it never does.
class FakeWindow : public OverlayWindow {
 public:
  bool exists() override { return created; }
  Result<void> create(std::function<void()> on_ready) override {
    ++creates;
    // The attempt is counted before this failure, and created stays false, so the next notice sees
    // no window and tries again.
    if (fail_create) return Error("sin pantalla");
    created = true;
    ready_listener = std::move(on_ready);
    return ok();
  }
  bool has_native_handle() override { return handle; }
  std::optional<MonitorInfo> foreground_monitor() override { return monitor; }
  void place_and_show(const Placement& p) override {
    placements.push_back(p);
    visible = true;
  }
  void hide() override { visible = false; }
  Result<void> exclude_from_capture() override {
    ++exclusion_attempts;
    if (refuse_exclusion) return Error("no disponible en esta plataforma");
    return ok();
  }
  void deliver(const json::Value& toast) override {
    // Members in page order: the title is the second.
    delivered.push_back(toast.as_object().members().at(1).second.as_string());
  }

  bool created = false, fail_create = false, handle = true, visible = false, refuse_exclusion = false;
  int creates = 0, exclusion_attempts = 0;
  std::optional<MonitorInfo> monitor = MonitorInfo{{0, 0, 1920, 1040}, 96.0};
  std::function<void()> ready_listener;
  std::vector<Placement> placements;
  std::vector<std::string> delivered;
};

// Runs everything on the test's own thread: timers wait for advance() and posted work for
// run_main(), so no test has to sleep.
class FakeHost : public OverlayHost {
 public:
  OverlayState& overlay_state() override { return state; }
  OverlayWindow& overlay_window() override { return window; }
  OverlaySettings settings() override { return s; }
  std::string translate(std::string_view lang, std::string_view key) override {
    if (key == "notify.clipSaved") return lang == "en" ? "Clip saved" : "Clip guardado";
    if (key == "overlay.previewDetail") return lang == "en" ? "This is how it looks while you play" : "Así se verá mientras juegas";
    return "";
  }
  std::string accent_color(std::string_view accent) override { return accent == "blue" ? "#6cb8ff" : "#ffb86b"; }
  std::optional<bool> main_window_visible() override {
    // The log shows which questions were asked and in what order, not just the final answer.
    calls.push_back("visible?");
    return visible;
  }
  std::optional<bool> main_window_focused() override {
    calls.push_back("focused?");
    return focused;
  }
  // A fake clock: timers wait in order of their due time until advance().
  void run_after(std::chrono::nanoseconds delay, std::function<void()> fn) override {
    timers.push_back({now + delay, std::move(fn)});
  }
  void post_to_main(std::function<void()> fn) override { main_queue.push_back(std::move(fn)); }
  // Moves the clock first, then runs what is due. The scan starts over after each callback,
  // because a callback may add timers and so invalidate the iterator.
  void advance(std::chrono::nanoseconds by) {
    now += by;
    for (bool ran = true; ran;) {
      ran = false;
      for (auto it = timers.begin(); it != timers.end(); ++it) {
        // A timer due exactly now does run; the auto-hide tests rely on this at the 2.8 s mark.
        if (it->first > now) continue;
        auto fn = std::move(it->second);
        // Moved out and erased before the call, so it can't run twice and the callback may change
        // the list.
        timers.erase(it);
        fn();
        ran = true;
        break;
      }
    }
  }
  void run_main() {
    // Work posted by a running callback is drained in the same call.
    while (!main_queue.empty()) {
      auto fn = std::move(main_queue.front());
      main_queue.pop_front();
      fn();
    }
  }

  OverlayState state;
  FakeWindow window;
  OverlaySettings s{"es", "topRight", "amber"};
  std::optional<bool> visible, focused;
  std::vector<std::string> calls;
  std::chrono::nanoseconds now{0};
  std::vector<std::pair<std::chrono::nanoseconds, std::function<void()>>> timers;
  std::deque<std::function<void()>> main_queue;
};

OverlayToast toast(std::string title, std::string corner = "topRight") {
  return {"clip", std::move(title), "", std::move(corner), "#ffb86b"};
}

}  // namespace

// The window is created and shown at once, but the text is parked until the page says it is ready.
// The bottom-left y is 1040 - 88 - 20 = 932.
TEST(Overlay, FirstNoticeCreatesTheWindowAndWaitsForThePage) {
  FakeHost host;
  ASSERT_TRUE(show_overlay(host, toast("uno", "bottomLeft")));
  EXPECT_EQ(host.window.creates, 1);
  EXPECT_TRUE(host.window.visible);
  ASSERT_EQ(host.window.placements.size(), 1u);
  EXPECT_EQ(host.window.placements[0].x, 20);
  EXPECT_EQ(host.window.placements[0].y, 932);
  EXPECT_TRUE(host.window.delivered.empty());
  ASSERT_TRUE(host.window.ready_listener);
  host.window.ready_listener();
  EXPECT_EQ(host.window.delivered, std::vector<std::string>{"uno"});
  EXPECT_TRUE(host.state.ready);
  // Delivered once only, and later notices go straight to the page.
  host.window.ready_listener();
  EXPECT_TRUE(show_overlay(host, toast("dos")));
  EXPECT_EQ(host.window.delivered, (std::vector<std::string>{"uno", "dos"}));
  EXPECT_EQ(host.window.creates, 1);
}

// There is one parking place, so a newer notice overwrites the older one. The generation still
// counts each notice shown.
TEST(Overlay, OnlyTheNewestParkedNoticeSurvives) {
  FakeHost host;
  for (const char* t : {"uno", "dos", "tres"}) ASSERT_TRUE(show_overlay(host, toast(t)));
  EXPECT_EQ(host.state.generation, 3u);
  host.window.ready_listener();
  EXPECT_EQ(host.window.delivered, std::vector<std::string>{"tres"});
  EXPECT_FALSE(host.state.pending);
}

// "uno" is due to hide at 2.8 s and "dos", sent at 1 s, at 3.8 s. The first timer fires at 2.8 s
// but belongs to an older generation, so it leaves the window alone. At 3.799 s the window is
// still up, and at 3.8 s it goes.
TEST(Overlay, HidesAfterTheLatestNoticeOnly) {
  FakeHost host;
  ASSERT_TRUE(show_overlay(host, toast("uno")));
  host.advance(1s);
  ASSERT_TRUE(show_overlay(host, toast("dos")));
  host.advance(1800ms);  // the first notice's 2.8 s: a newer one is shown
  EXPECT_TRUE(host.window.visible);
  host.advance(999ms);
  EXPECT_TRUE(host.window.visible);
  host.advance(1ms);  // 2.8 s after the second
  EXPECT_FALSE(host.window.visible);
}

// Hiding doesn't drop the parked notice, and the timer runs from the showing, not from the
// delivery.
TEST(Overlay, AParkedNoticeStillHidesOnTime) {
  FakeHost host;
  ASSERT_TRUE(show_overlay(host, toast("uno")));
  host.advance(kAutoHide);
  EXPECT_FALSE(host.window.visible);
  host.window.ready_listener();  // a slow page gets it while hidden
  EXPECT_EQ(host.window.delivered, std::vector<std::string>{"uno"});
}

// A failed creation leaves no trace: the generation stays 0 and no timer is started. The second
// notice calls create again, hence two attempts.
TEST(Overlay, CreationFailureIsReportedAndRetried) {
  FakeHost host;
  host.window.fail_create = true;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(show_overlay(host, toast("uno")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "aviso en el juego: no se pudo crear la ventana: sin pantalla\n");
  EXPECT_EQ(host.state.generation, 0u);
  EXPECT_TRUE(host.timers.empty());
  host.window.fail_create = false;
  EXPECT_TRUE(show_overlay(host, toast("dos")));
  EXPECT_EQ(host.window.creates, 2);
}

// Unlike a failed creation, a window without a native handle makes the notice fail without a
// message and before any placement.
TEST(Overlay, NoNativeHandleFailsSilently) {
  FakeHost host;
  host.window.handle = false;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(show_overlay(host, toast("uno")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(host.window.placements.empty());
}

// Two separate fallbacks. With no monitor the area is 1920 wide, so x = 1920 - 360 - 20 = 1540.
// With a monitor of unknown dpi its real area is kept and 96 is assumed, giving x = 2180 and y =
// 1292.
TEST(Overlay, UnknownMonitorFallsBackToAFullHdScreen) {
  FakeHost host;
  host.window.monitor = std::nullopt;
  ASSERT_TRUE(show_overlay(host, toast("uno")));
  EXPECT_EQ(host.window.placements[0].x, 1540);
  host.window.monitor = MonitorInfo{{0, 0, 2560, 1400}, std::nullopt};
  ASSERT_TRUE(show_overlay(host, toast("dos", "bottomRight")));
  EXPECT_EQ(host.window.placements[1].x, 2560 - 380);
  EXPECT_EQ(host.window.placements[1].y, 1400 - 108);
}

// The exclusion is tried in work posted to the main thread, so nothing is printed until
// run_main(). A refusal isn't remembered and is tried again with the next notice; a success is,
// which ends the attempts.
TEST(Overlay, RefusedCaptureExclusionWarnsAtEveryNotice) {
  FakeHost host;
  host.window.refuse_exclusion = true;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(show_overlay(host, toast("uno")));
    ::testing::internal::CaptureStderr();
    host.run_main();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "aviso en el juego: no se pudo excluir de la captura: no disponible en esta plataforma\n");
  }
  EXPECT_FALSE(host.state.capture_excluded);
  host.window.refuse_exclusion = false;
  ASSERT_TRUE(show_overlay(host, toast("tres")));
  host.run_main();
  EXPECT_TRUE(host.state.capture_excluded);
  ASSERT_TRUE(show_overlay(host, toast("cuatro")));
  host.run_main();
  // Two refused, one accepted, and none for the fourth notice.
  EXPECT_EQ(host.window.exclusion_attempts, 3);
}

// A missing answer counts as "not active". The window isn't asked about focus unless it is known
// to be visible, which the call log proves.
TEST(Overlay, MainWindowActiveAsksFocusOnlyWhenVisible) {
  struct Case {
    std::optional<bool> visible, focused;
    bool active;
    std::vector<std::string> calls;
  } cases[] = {
      {std::nullopt, true, false, {"visible?"}},
      {false, true, false, {"visible?"}},
      {true, false, false, {"visible?", "focused?"}},
      {true, std::nullopt, false, {"visible?", "focused?"}},
      {true, true, true, {"visible?", "focused?"}},
  };
  for (const auto& c : cases) {
    // A new host for each case, so the call log starts empty.
    FakeHost host;
    host.visible = c.visible;
    host.focused = c.focused;
    EXPECT_EQ(main_window_active(host), c.active);
    EXPECT_EQ(host.calls, c.calls);
  }
}

// The preview takes language and corner from the settings at the time of the call. The first text
// waits for the page; the second, after the settings change, arrives directly.
TEST(Overlay, PreviewUsesTheSettingsInTheirLanguage) {
  FakeHost host;
  host.s = {"en", "bottomLeft", "blue"};
  overlay_preview(host);
  host.window.ready_listener();
  ASSERT_EQ(host.window.delivered, std::vector<std::string>{"Clip saved"});
  EXPECT_EQ(host.window.placements[0].x, 20);
  // An accent the host doesn't know must not stop the preview.
  host.s = {"es", "topRight", "nonsense"};
  overlay_preview(host);
  EXPECT_EQ(host.window.delivered.back(), "Clip guardado");
}
