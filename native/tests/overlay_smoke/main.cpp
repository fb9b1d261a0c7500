// The notice window under a real display: the shell with a stand-in overlay
// page, the real overlay logic and GTK window. A focused main window is shown,
// then a notice is sent before the page is ready; the program checks that the
// window appears in its corner without taking the focus, that the page gets
// the parked notice after "overlay://ready", and that the window hides again
// 2.8 s later. It prints one JSON report line and exits 0 when all passed.
//
//   talvo_overlay_smoke              with the stand-in page
//   talvo_overlay_smoke --embedded   with the program's own embedded pages

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "overlay/overlay.hpp"
#include "overlay/window.hpp"
#include "protocol/json/writer.hpp"
#include "shell/app.hpp"
#include "shell/window.hpp"
#include "tray/tray.hpp"

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace shell = talvo::shell;
namespace json = talvo::json;
using namespace talvo::overlay;
using namespace std::chrono_literals;

namespace talvo::shell {
// These two tables are linked into the program, and main stores the address of one of them in the
// app options. The table must therefore stay alive for as long as the app runs.
const PageTable& overlay_smoke_pages();
const PageTable& embedded_pages();
}

namespace {

// Joins the real overlay logic to the running app. Questions about the main window go to the live
// shell, while settings and accent are fixed and translate returns the key itself, so expected
// texts don't depend on a language file.
class SmokeHost : public OverlayHost {
 public:
  explicit SmokeHost(shell::App& app) : app_(app), window_(make_shell_overlay_window(app)) {}
  OverlayState& overlay_state() override { return state_; }
  OverlayWindow& overlay_window() override { return *window_; }
  OverlaySettings settings() override { return {"es", "topRight", "amber"}; }
  std::string translate(std::string_view, std::string_view key) override { return std::string(key); }
  std::string accent_color(std::string_view) override { return "#ffb86b"; }
  // An empty result means the shell has no state for "main", which is kept apart from a window
  // that exists but is hidden.
  std::optional<bool> main_window_visible() override {
    auto s = app_.window_state("main");
    if (!s) return std::nullopt;
    return s->visible;
  }
  std::optional<bool> main_window_focused() override {
    auto s = app_.window_state("main");
    if (!s) return std::nullopt;
    return s->focused;
  }
  // Each timer sleeps on a detached thread of its own and then runs fn there, not on the GTK
  // thread. Nothing cancels a timer once started, so a stale one still fires and the callback must
  // decide whether it still counts.
  void run_after(std::chrono::nanoseconds delay, std::function<void()> fn) override {
    std::thread([delay, fn = std::move(fn)] {
      std::this_thread::sleep_for(delay);
      fn();
    }).detach();
  }
  void post_to_main(std::function<void()> fn) override { app_.post(std::move(fn)); }

 private:
  shell::App& app_;
  OverlayState state_;
  std::shared_ptr<OverlayWindow> window_;
};

// Enough of the application for the tray: fixed settings, no recorder.
class SmokeTrayHost : public talvo::tray::TrayHost {
 public:
  explicit SmokeTrayHost(shell::App& app) : app_(app) {}
  std::string language() override { return "es"; }
  bool recording_enabled() override { return true; }
  std::string clip_folder() override { return "/nonexistent"; }
  std::string translate(std::string_view, std::string_view key) override { return std::string(key); }
  talvo::tray::TrayStatus recorder_status() override { return {}; }
  // The three actions report success at once, on the caller's own stack, with an empty optional as
  // the "no error" answer.
  void set_recording(bool, talvo::tray::ActionDone done) override { done(std::nullopt); }
  void set_session(bool, talvo::tray::ActionDone done) override { done(std::nullopt); }
  void request_recorder(std::string, json::Value, talvo::tray::ActionDone done) override { done(std::nullopt); }
  void request_quit() override {}
  bool main_window_exists() override { return false; }
  bool main_window_unminimize() override { return false; }
  bool main_window_show() override { return false; }
  bool main_window_focus() override { return false; }
  void open_path(const std::string&) override {}
  void notify(std::string_view, std::string_view) override {}
  void post_to_main(std::function<void()> fn) override { app_.post(std::move(fn)); }
  // The tray code stores its items here, which lets the checks read back the real menu entries
  // after a refresh.
  std::shared_ptr<talvo::tray::TrayItems> tray_items() override { return items_; }
  void store_tray_items(std::shared_ptr<talvo::tray::TrayItems> items) override { items_ = std::move(items); }

 private:
  shell::App& app_;
  std::shared_ptr<talvo::tray::TrayItems> items_;
};

// Results come in from both the GTK thread and the worker thread, so writes to the object go
// through the mutex.
struct Report {
  std::mutex mutex;
  json::Object checks;
  void set(const std::string& name, json::Value v) {
    std::lock_guard lock(mutex);
    checks.set(name, std::move(v));
  }
};

// What the page shows: the card's title, or "hidden" while the card is hidden.
struct PageText {
  std::function<void(std::string)> done;
};

// Runs when the script in the page has finished. It takes over the PageText allocated by the
// caller, so the object is freed on every way out. A failed script gives a null value and the text
// stays "error"; done is still called, because the worker blocks until it gets an answer.
void on_page_text(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PageText> page(static_cast<PageText*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::string text = "error";
  if (value) {
    // The string is a fresh copy that must be released with g_free, and the value is a reference
    // owned here that needs its own unref.
    char* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  page->done(text);
}

}  // namespace

// Registers the listener and the ready callback before app.run() takes over the thread. The timed
// scenario then runs on a worker that posts window work back here. Its callbacks refer to locals
// of this function, so they depend on run() not returning before they are done. Exit codes: 2 when
// the app or main window can't be made, 1 when a check fails, 0 otherwise.
int main(int argc, char** argv) {
  bool embedded = argc > 1 && std::string_view(argv[1]) == "--embedded";
  shell::AppOptions options;
  options.pages = embedded ? &shell::embedded_pages() : &shell::overlay_smoke_pages();
  auto created = shell::App::create(options);
  if (!created) {
    std::cerr << created.error().to_string() << "\n";
    return 2;
  }
  auto& app = **created;
  SmokeHost host(app);
  SmokeTrayHost tray_host(app);
  Report report;
  std::atomic<bool> all_ok{true};
  // A passed check is stored as true and a failed one as its detail text, or "failed" without one.
  // all_ok is atomic because both threads call this, and it only ever goes from true to false.
  auto check = [&](const std::string& name, bool ok, std::string detail = "") {
    if (!ok) all_ok = false;
    report.set(name, ok ? json::Value(true) : json::Value(detail.empty() ? "failed" : detail));
  };
  const auto start = std::chrono::steady_clock::now();
  // Negative means "not reported yet". since() counts from program start and can't be negative, so
  // the sign alone tells the two states apart.
  std::atomic<double> shown_at{-1};
  auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

  app.listen("smoke://shown", [&](const json::Value& payload, std::string_view source) {
    const json::Value* title = payload.find("title");
    check("page got the parked notice", source == "overlay" && title && title->is_string() && title->as_string() == "Clip guardado",
          json::to_string(payload));
    // Set even when the content check above fails: the worker then stops waiting, and the report
    // shows a wrong notice rather than a missing one.
    shown_at = since();
  });

  app.on_ready([&] {
    // No tray host runs under Xvfb: the tray must still build.
    auto tray = talvo::tray::build_tray(tray_host, talvo::tray::make_indicator_backend());
    check("tray builds without a tray host", tray.ok(), tray.ok() ? "" : tray.error().to_string());
    // The refresh uses a default status, which is what gives the offline label and disabled
    // entries compared further down.
    talvo::tray::refresh_tray(tray_host, talvo::tray::TrayStatus{});
    shell::WindowConfig main_config{.label = "main", .url = "index.html", .title = "main", .width = 400,
                                    .height = 300, .min_width = std::nullopt, .min_height = std::nullopt,
                                    .center = true, .visible = true, .decorations = true, .resizable = true,
                                    .focus = true, .skip_taskbar = false, .zoom_hotkeys = false,
                                    .background = {255, 255, 255, 255}};
    auto main_window = app.build_window(main_config);
    if (!main_window) {
      std::cerr << main_window.error().to_string() << "\n";
      app.exit(2);
      return;
    }
    // The scenario sleeps and waits, which would freeze the GTK loop if done here, so it gets a
    // thread of its own.
    std::thread([&] {
      std::this_thread::sleep_for(1500ms);  // the main window maps and takes the focus
      // The baseline for the focus check. If the main window never got the focus, for instance
      // without a window manager, there is nothing to lose and that check is left out instead of
      // failing.
      bool main_focused_before = host.main_window_focused().value_or(false);
      OverlayToast toast{"clip", "Clip guardado", "0:30 · Juego", "topRight", "#ffb86b"};
      bool taken = show_overlay(host, toast);
      auto shown_time = std::chrono::steady_clock::now();
      check("show_overlay took the notice", taken);
      std::this_thread::sleep_for(1000ms);
      // Posted about 1 s after the notice, well inside its 2.8 s, so the window should still be
      // up. The flag is copied because it is a local of the worker, while the other captures live
      // in main.
      app.post([&, main_focused_before] {
        shell::Window* w = app.window(kOverlayLabel);
        // If the window or its widget is missing, gw stays null and each check below fails by its
        // own null test instead of crashing.
        GtkWidget* gw = w ? w->gtk_window() : nullptr;
        check("overlay visible", gw && gtk_widget_get_visible(gw));
        int x = -1, y = -1, width = -1, height = -1;
        if (gw) {
          gtk_window_get_position(GTK_WINDOW(gw), &x, &y);
          gtk_window_get_size(GTK_WINDOW(gw), &width, &height);
        }
        GdkRectangle area{};
        // GDK returns null when no primary monitor is set, so the first monitor is used then.
        gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default())
                                     ? gdk_display_get_primary_monitor(gdk_display_get_default())
                                     : gdk_display_get_monitor(gdk_display_get_default(), 0),
                                 &area);
        // With a work area of 1280x1024 at 0,0 the window belongs at x = 1280 - 360 - 20 = 900, y
        // = 20. The fixed sizes hold for an unscaled display only.
        int want_x = area.x + area.width - 360 - 20, want_y = area.y + 20;
        json::Object where{{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"wantX", want_x}, {"wantY", want_y}};
        check("overlay in the top-right corner", x == want_x && y == want_y && width == 360 && height == 88,
              json::to_string(json::Value(where)));
        check("overlay never active", gw && !gtk_window_is_active(GTK_WINDOW(gw)));
        check("overlay does not accept focus", gw && !gtk_window_get_accept_focus(GTK_WINDOW(gw)));
        check("overlay skips the taskbar", gw && gtk_window_get_skip_taskbar_hint(GTK_WINDOW(gw)));
        check("overlay undecorated", gw && !gtk_window_get_decorated(GTK_WINDOW(gw)));
        // Click-through: the window's input region is empty.
        GdkWindow* gdk = gw ? gtk_widget_get_window(gw) : nullptr;
        // Stays -1 if the region can't be read, for example off X11, so that case isn't taken for
        // an empty region. A window with the default input shape would give one rectangle.
        int input_rects = -1;
        if (gdk && GDK_IS_X11_WINDOW(gdk)) {
          int ordering = 0;
          XRectangle* rects = XShapeGetRectangles(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), ShapeInput,
                                                  &input_rects, &ordering);
          if (rects) XFree(rects);
        }
        check("pointer passes through", input_rects == 0, std::to_string(input_rects));
        GdkVisual* visual = gw ? gtk_widget_get_visual(gw) : nullptr;
        // The first test matters: without an alpha visual on the screen both sides could be null
        // and would compare equal.
        check("overlay has an alpha visual",
              visual && visual == gdk_screen_get_rgba_visual(gtk_widget_get_screen(gw)));
        // The real tray menu, after a refresh while the recorder is offline.
        std::string menu;
        if (auto items = tray_host.tray_items()) {
          // Flattens the menu to one string, with "-" for a separator and "(off)" after a disabled
          // entry. One comparison then covers order, ids, labels and enabled state.
          for (const auto& e : items->backend().entries())
            menu += (e.separator ? std::string("-") : e.id + "=" + e.text + (e.enabled ? "" : "(off)")) + ";";
        }
        check("tray menu relabelled",
              menu == "status=status.offline(off);-;save=tray.saveClip(off);session=tray.sessionStart(off);"
                      "toggle=tray.pause;open=tray.open;folder=tray.folder;-;quit=tray.quit;",
              menu);
        if (main_focused_before) {
          auto focused = host.main_window_focused();
          check("main window keeps the focus", focused && *focused);
        }
      });
      // Watch the window until it hides: not before 2.8 s, and not much later
      // (a generous bound, so a busy machine does not fail the check).
      auto visible_now = [&] {
        // Asks the GTK thread and blocks for the answer, so it must be called from the worker
        // only; on the GTK thread it would wait for itself. The promise may be captured by
        // reference because get() keeps this frame alive until it is set.
        std::promise<bool> p;
        auto f = p.get_future();
        app.post([&] {
          shell::Window* w = app.window(kOverlayLabel);
          p.set_value(w && w->is_visible());
        });
        return f.get();
      };
      // If the window is still up after 15 s this stays -1, which also fails the check for at
      // least 2.8.
      double hidden_after = -1;
      while (std::chrono::steady_clock::now() - shown_time < 15s) {
        if (!visible_now()) {
          hidden_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown_time).count();
          break;
        }
        std::this_thread::sleep_for(50ms);
      }
      check("hidden after 2.8 s", hidden_after >= 2.8, std::to_string(hidden_after));
      // The program's own page is asked what its card shows; the stand-in
      // page reports by itself. Either may take a while to load.
      std::string page_text = "not asked";
      // "hidden", "error" and "no window" all mean "try again", since the page may still be
      // loading; the loop gives up 20 s after the notice.
      while (embedded && std::chrono::steady_clock::now() - shown_time < 20s && page_text != "Clip guardado") {
        std::promise<std::string> p;
        auto f = p.get_future();
        app.post([&] {
          shell::Window* w = app.window(kOverlayLabel);
          // The promise has to be set on this path too, or get() below would block for good.
          if (!w) return p.set_value("no window");
          constexpr const char* kScript =
              "document.getElementById('card').hidden ? 'hidden' : document.getElementById('title').textContent";
          webkit_web_view_evaluate_javascript(w->view(), kScript, -1, nullptr, nullptr, nullptr, on_page_text,
                                              new PageText{[&](std::string text) { p.set_value(text); }});
        });
        page_text = f.get();
        if (page_text == "Clip guardado") shown_at = since();
        else std::this_thread::sleep_for(100ms);
      }
      if (embedded) check("page got the parked notice", page_text == "Clip guardado", page_text);
      while (shown_at.load() < 0 && std::chrono::steady_clock::now() - shown_time < 20s)
        std::this_thread::sleep_for(50ms);
      app.post([&] {
        check("page reported the notice", shown_at.load() >= 0);
        // Taken after the check above, because check() locks this same non-recursive mutex and
        // would deadlock if it were held.
        std::lock_guard lock(report.mutex);
        std::cout << json::to_string(json::Value(report.checks)) << std::endl;
        app.exit(all_ok ? 0 : 1);
      });
    }).detach();
  });
  return app.run();
}
