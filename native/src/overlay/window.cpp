/*
 * Implements the notice window on GTK. Calls that touch widgets go through on_main, which runs
 * them on the main thread and blocks the caller until the result is there. The window is looked up
 * by its label each time instead of being kept as a pointer. foreground_monitor stores the
 * monitor's scale and place_and_show divides by it, so the monitor must be asked before each
 * placement for the two to agree.
 */
#include "overlay/window.hpp"

#include <gtk/gtk.h>

#include <future>
#include <mutex>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace talvo::overlay {
namespace {

// The window starts hidden, and its size here is only initial: place_and_show sets the real one.
constexpr shell::WindowConfig kOverlayWindow{
    .label = kOverlayLabel,
    .url = "overlay.html",
    .title = "TALVO",
    .width = kOverlayWidth,
    .height = kOverlayHeight,
    .min_width = std::nullopt,
    .min_height = std::nullopt,
    .center = false,
    .visible = false,
    .decorations = false,
    .resizable = false,
    .focus = false,
    .skip_taskbar = true,
    .zoom_hotkeys = false,
    .background = {0, 0, 0, 0},
};

class ShellOverlayWindow final : public OverlayWindow {
 public:
  explicit ShellOverlayWindow(shell::App& app) : app_(app) {}

  bool exists() override {
    return on_main<bool>([&] { return app_.window(kOverlayLabel) != nullptr; });
  }

  Result<void> create(std::function<void()> on_ready) override {
    return on_main<Result<void>>([&]() -> Result<void> {
      auto built = app_.build_window(kOverlayWindow);
      if (!built) return std::move(built).error();
      GtkWidget* w = (*built)->gtk_window();
      GtkWindow* win = GTK_WINDOW(w);
      // Transparent: an alpha visual before the window is realised.
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w))) gtk_widget_set_visual(w, visual);
      // Tells GTK not to paint its own theme background, which would cover the transparency.
      gtk_widget_set_app_paintable(w, TRUE);
      gtk_window_set_keep_above(win, TRUE);
      gtk_window_set_accept_focus(win, FALSE);
      gtk_window_set_focus_on_map(win, FALSE);
      gtk_window_set_skip_pager_hint(win, TRUE);
      gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);  // the tool-window role
      // Clicks and pointer moves pass through to what lies below.
      cairo_region_t* nothing = cairo_region_create();
      gtk_widget_input_shape_combine_region(w, nothing);
      cairo_region_destroy(nothing);
      // Realizing creates the native window without showing it, so has_native_handle can be true
      // while the notice is still hidden.
      gtk_widget_realize(w);
      if (!gtk_widget_get_window(w)) return Error("la ventana no tiene identificador");
      // Registered at most once for this object, even if the window is built again; a second
      // listener would call on_ready twice for one event. The lambda copies on_ready because it
      // outlives this call.
      if (!listening_) {
        listening_ = true;
        app_.listen("overlay://ready", [on_ready](const json::Value&, std::string_view) { on_ready(); });
      }
      return ok();
    });
  }

  bool has_native_handle() override {
    return on_main<bool>([&] {
      GtkWidget* w = widget();
      return w && gtk_widget_get_window(w);
    });
  }

  std::optional<MonitorInfo> foreground_monitor() override {
    return on_main<std::optional<MonitorInfo>>([&]() -> std::optional<MonitorInfo> {
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return std::nullopt;
      GdkMonitor* monitor = nullptr;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GdkWindow* active = gdk_screen_get_active_window(gdk_display_get_default_screen(display));
      G_GNUC_END_IGNORE_DEPRECATIONS
      if (active) {
        monitor = gdk_display_get_monitor_at_window(display, active);
        // GDK hands the caller a reference to the active window, which must be released.
        g_object_unref(active);
      }
      // Without a monitor from the active window, the primary one is used, then the first in the
      // list, since a display may name no primary.
      if (!monitor) monitor = gdk_display_get_primary_monitor(display);
      if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
      if (!monitor) return std::nullopt;
      int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      scale_ = scale;
      GdkRectangle r;
      gdk_monitor_get_workarea(monitor, &r);
      MonitorInfo info;
      // GDK reports the work area in logical pixels. At scale 2, an area 1920 wide from x 0 gets a
      // right edge of 3840 device pixels.
      info.work_area = {r.x * scale, r.y * scale, (r.x + r.width) * scale, (r.y + r.height) * scale};
      // Derived from the whole-number scale, so place_overlay's dpi / 96 gives back exactly this
      // factor.
      info.dpi = 96.0 * scale;
      return info;
    });
  }

  void place_and_show(const Placement& p) override {
    on_main<int>([&] {
      GtkWidget* w = widget();
      if (!w) return 0;
      int s = scale_;
      // Back to logical pixels. At scale 2, with the right edge at 3840, a top-right notice is 720
      // wide at x 3080, which becomes 360 wide at x 1540, 20 from the edge at 1920.
      gtk_window_move(GTK_WINDOW(w), p.x / s, p.y / s);
      // Kept at 1 or more, because GTK refuses to resize a window to zero.
      int width = std::max(1, p.width / s), height = std::max(1, p.height / s);
      // A window that cannot be resized takes its content's natural size
      // unless asked for an exact one.
      gtk_widget_set_size_request(w, width, height);
      gtk_window_resize(GTK_WINDOW(w), width, height);
      gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
      gtk_widget_show(w);  // never presented: showing does not activate it
      return 0;
    });
  }

  void hide() override {
    on_main<int>([&] {
      if (GtkWidget* w = widget()) gtk_widget_hide(w);
      return 0;
    });
  }

  Result<void> exclude_from_capture() override { return Error("esta plataforma no permite excluir ventanas de la captura"); }

  void deliver(const json::Value& toast) override { app_.emit_to(kOverlayLabel, "overlay://show", toast); }

 private:
  // Null when no window has the label; callers then do nothing or report false. Called only inside
  // on_main.
  GtkWidget* widget() {
    shell::Window* w = app_.window(kOverlayLabel);
    return w ? w->gtk_window() : nullptr;
  }

  // Runs fn on the main thread and gives its result.
  template <class T, class F>
  T on_main(F&& fn) {
    // Already on the main thread, fn must run directly: posting it and waiting would block the
    // very loop that has to run it.
    if (g_main_context_is_owner(g_main_context_default())) return fn();
    std::promise<T> done;
    auto result = done.get_future();
    // Capturing by reference is sound because result.get() keeps this frame alive until fn has
    // run.
    app_.post([&] { done.set_value(fn()); });
    return result.get();
  }

  shell::App& app_;
  bool listening_ = false;  // main thread
  int scale_ = 1;           // main thread
};

}  // namespace

std::shared_ptr<OverlayWindow> make_shell_overlay_window(shell::App& app) {
  return std::make_shared<ShellOverlayWindow>(app);
}

}  // namespace talvo::overlay
