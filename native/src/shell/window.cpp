/*
 * Builds a top-level GTK window around one WebKit view and brings its page back when the page's
 * process ends. Events enter through static callbacks, which pass state changes and closing on to
 * App::Impl and the end of the process to page_ended. That method reloads through load_again, or,
 * after too many ends in a short time, has stop_page swap the view for a notice; retry_page undoes
 * that. Once GTK has destroyed the window, the widget pointers are null and the state queries
 * answer false or empty.
 */
#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "shell/app_impl.hpp"
#include "shell/fonts.hpp"

namespace talvo::shell {
namespace {

// Width of the invisible band along the edges of an undecorated window where
// a press resizes it.
constexpr int kResizeBorder = 5;

// This many ends of a window's page within the time below, and the window
// stops bringing it back and says so itself.
constexpr std::size_t kEndsBeforeStopping = 4;
// Counted back from the newest end; page_ended drops older ones before it compares the count.
constexpr auto kEndsWindow = std::chrono::seconds(20);

// What the window says without texts from the application.
constexpr std::string_view kPageStoppedText =
    "La página se detuvo varias veces seguidas y no se ha vuelto a abrir.";
constexpr std::string_view kRetryText = "Volver a intentarlo";

// What edge_at found. While hit is false, the edge is only a placeholder and cursor is null;
// otherwise cursor is a name for gdk_cursor_new_from_name.
struct Edge {
  bool hit = false;
  GdkWindowEdge edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  const char* cursor = nullptr;
};

// x and y are relative to the widget. Corners are tested before sides, or a side would claim them:
// in an 800 by 600 view, (797, 2) is both right and top, so north-east, while (797, 300) is plain
// east. The left band covers x below 5, the right one x from 795.
Edge edge_at(GtkWidget* widget, double x, double y) {
  int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  if (top && left) return {true, GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"};
  if (top && right) return {true, GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"};
  if (bottom && left) return {true, GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"};
  if (bottom && right) return {true, GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"};
  if (top) return {true, GDK_WINDOW_EDGE_NORTH, "n-resize"};
  if (bottom) return {true, GDK_WINDOW_EDGE_SOUTH, "s-resize"};
  if (left) return {true, GDK_WINDOW_EDGE_WEST, "w-resize"};
  if (right) return {true, GDK_WINDOW_EDGE_EAST, "e-resize"};
  return {};
}

// Read anew on each motion and press, so a change of decorated or of the maximized state takes
// effect at once, with no signal to connect or disconnect.
bool edges_active(const Window& w) { return !w.decorated && w.resizable && !w.is_maximized(); }

// Input the user gives a page: the pages' processes do not collect their
// garbage while it comes (shell/collect_gate.hpp).
gboolean on_any_event(GtkWidget*, GdkEvent* e, gpointer data) {
  switch (e->type) {
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_SCROLL:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
      static_cast<CollectGate*>(data)->busy(CollectGate::Clock::now());
      break;
    default:
      break;
  }
  // GTK emits "event" before the specific signals, so TRUE here would keep motions and presses
  // from on_motion, on_press and the page.
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* e, gpointer data) {
  auto* self = static_cast<Window*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  Edge edge = edges_active(*self) ? edge_at(widget, e->x, e->y) : Edge{};
  if (!edge.hit) return FALSE;  // the page sets its own cursor
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), edge.cursor);
  gdk_window_set_cursor(gdk, cursor);
  // The cursor can be null when the theme lacks the name. GDK then uses the parent window's
  // cursor, and there is nothing to release.
  if (cursor) g_object_unref(cursor);
  // TRUE keeps the motion from the page, which could otherwise put its own cursor back over ours.
  return TRUE;
}

gboolean on_press(GtkWidget* widget, GdkEventButton* e, gpointer data) {
  auto* self = static_cast<Window*>(data);
  // Double and triple clicks come as event types of their own, on top of the plain presses. They
  // neither replace last_press nor start a resize.
  if (e->type != GDK_BUTTON_PRESS) return FALSE;
  // Stored before the edge test and for every button, because start_dragging needs the button, the
  // screen position and the time of the press later on.
  self->last_press = {e->button, static_cast<int>(e->x_root), static_cast<int>(e->y_root), e->time};
  if (e->button != GDK_BUTTON_PRIMARY || !edges_active(*self)) return FALSE;
  Edge edge = edge_at(widget, e->x, e->y);
  if (!edge.hit) return FALSE;
  // The window manager carries the resize on from here; TRUE keeps the page from taking the same
  // press as a click.
  gtk_window_begin_resize_drag(GTK_WINDOW(self->gtk_window()), edge.edge, static_cast<gint>(e->button),
                               static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time);
  return TRUE;
}

// The slash after the origin matters: without it, an address whose host merely begins like ours
// would pass. The bare origin is matched whole, and about:blank is let through because
// show_document loads its text under that address.
bool own_uri(const char* uri) {
  if (!uri) return false;
  std::string_view u = uri;
  std::string origin = std::string(kPageOrigin) + "/";
  return u.starts_with(origin) || u == kPageOrigin || u == "about:blank";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Links and scripts that ask for a new window end here. TRUE tells WebKit that the decision has
  // been made.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Response decisions keep WebKit's default handling, which FALSE asks for.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Our views only ever show our own pages; anything else would reach the
  // command channel with the page's rights.
  if (own_uri(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

// Callbacks that reach into the Window's private members. Each gets the Window as a raw pointer in
// data, so they must be disconnected before it dies; on_destroy and ~Window both do so.
struct WindowSignals {
  static App::Impl& impl(Window* w) { return w->app_.impl(); }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Window*>(data);
    // Closing the failure window ends the program with the stored exit code, and close_handler is
    // not asked. FALSE lets GTK destroy the window as usual.
    if (self->label_ == impl(self).failure_window) {
      self->app_.exit(impl(self).failure_exit_code);
      return FALSE;
    }
    auto& handler = impl(self).close_handler;
    // TRUE stops GTK's default action, which would destroy the window. Without a handler the
    // window is destroyed.
    return handler && handler(*self) ? TRUE : FALSE;
  }
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Window*>(data);
    // GTK runs this before it takes the children apart, so view_ and notice_button_ are still
    // valid. Clearing the pointers makes ~Window return early and the queries report a window that
    // is gone. window_destroyed comes last, once nothing here refers to the widgets.
    g_signal_handlers_disconnect_by_data(self->view_, self);
    g_signal_handlers_disconnect_by_data(self->window_, self);
    g_signal_handlers_disconnect_by_data(self->notice_button_, self);
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->stack_ = self->notice_ = self->notice_text_ = self->notice_button_ = nullptr;
    impl(self).window_destroyed(self);
  }
  static void on_state_changed(Window* self) {
    if (self->window_) impl(self).update_window_state(*self);
  }
  static void on_notify(GObject*, GParamSpec*, gpointer data) { on_state_changed(static_cast<Window*>(data)); }
  static void on_shown(GtkWidget*, gpointer data) { on_state_changed(static_cast<Window*>(data)); }
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
    on_state_changed(static_cast<Window*>(data));
    return FALSE;
  }
  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<Window*>(data);
    // Destroys the window directly. No delete-event is emitted on this way, so close_handler is
    // not asked.
    if (self->window_) gtk_widget_destroy(self->window_);
  }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Window*>(data);
    // A new document has no listeners yet; stale ids must not receive events.
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) impl(self).page_listeners.erase(self->label_);
  }
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<Window*>(data);
    // The listeners go first, so the hooks run with none registered for this label. page_ended
    // comes last because it may start a new load, or stop the page, after the hooks have seen the
    // old one end.
    impl(self).page_listeners.erase(self->label_);
    for (auto& hook : impl(self).page_end_hooks) hook(self->label_);
    const char* uri = webkit_web_view_get_uri(view);
    std::cerr << "shell: el proceso de la página terminó (" << static_cast<int>(reason) << ")\n";
    self->page_ended(uri ? uri : "");
  }
  static void on_retry(GtkButton*, gpointer data) { static_cast<Window*>(data)->retry_page(); }
  static void on_zoom(GObject* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<Window*>(data);
    // Setting the level to 1.0 notifies again and re-enters this callback; the comparison then
    // fails, which ends the recursion.
    if (!self->zoom_hotkeys && webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0)
      webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
  }
};

// The order matters: the content manager gets its script and styles before the view is made from
// it, the signals are connected before load_page so that the first load already reaches
// on_load_changed, and the window stays hidden until show().
Window::Window(App& app, const WindowConfig& config)
    : resizable(config.resizable), decorated(config.decorations), zoom_hotkeys(config.zoom_hotkeys),
      focus_on_show(config.focus), app_(app),
      label_(config.label) {
  App::Impl& impl = app.impl();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, std::string(config.title).c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  // One limit alone is enough. With only a minimum width of 640 the hint is 640 by 0, which leaves
  // the height free.
  if (config.min_width || config.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = config.min_width.value_or(0);
    geometry.min_height = config.min_height.value_or(0);
    gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(win, config.decorations);
  gtk_window_set_resizable(win, config.resizable);
  gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
  gtk_window_set_focus_on_map(win, config.focus);

  char css[192];
  std::snprintf(css, sizeof css,
                "window { background-color: rgba(%u,%u,%u,%.3f); } #page-stopped label { color: #e8e8ea; "
                "font-size: 15px; }",
                config.background.r, config.background.g, config.background.b, config.background.a / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start, so the bridge exists before the page's own scripts run. It goes
  // into the top frame only; embedded frames do not get it.
  WebKitUserScript* script = webkit_user_script_new(impl.bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (!impl.windows_faces.get()) {
    // g_object_get returns a copy of the string that belongs to us, hence the g_free once the
    // style has been built from it.
    gchar* system_font = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &system_font, nullptr);
    std::string style = system_face_style(system_font);
    g_free(system_font);
    WebKitUserStyleSheet* faces = webkit_user_style_sheet_new(style.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, faces);
    webkit_user_style_sheet_unref(faces);
  }

  // Made with g_object_new because these properties can only be set while the view is constructed;
  // a later change of context or content manager is not possible.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context, "user-content-manager",
                                       content, "is-controlled-by-automation",
                                       impl.options.automation ? TRUE : FALSE, nullptr));
  // The view holds its own reference by now, so ours can go.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  if (!impl.gl_compositing)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (std::getenv("TALVO_SHELL_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // The window's own background colour, with channels scaled from 0..255 to 0..1: 51 becomes 0.2.
  // It is what shows behind the page until the page paints.
  GdkRGBA bg{config.background.r / 255.0, config.background.g / 255.0, config.background.b / 255.0,
             config.background.a / 255.0};
  webkit_web_view_set_background_color(view_, &bg);

  // Asks GDK for pointer motion without a held button, which the resize cursor depends on, and for
  // button presses.
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_press), this);
  // Gets the gate as its data, not the Window, so the disconnects by Window in on_destroy and
  // ~Window leave it in place; it ends with the view.
  g_signal_connect(view_, "event", G_CALLBACK(on_any_event), &impl.collect_gate);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(WindowSignals::on_view_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(WindowSignals::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(WindowSignals::on_terminated), this);
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(WindowSignals::on_zoom), this);

  g_signal_connect(window_, "delete-event", G_CALLBACK(WindowSignals::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(WindowSignals::on_destroy), this);
  // Focus, show, hide and window-state changes all end in update_window_state. The handlers pass
  // no values along: they only say that the state must be read again.
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(WindowSignals::on_notify), this);
  g_signal_connect(window_, "show", G_CALLBACK(WindowSignals::on_shown), this);
  g_signal_connect(window_, "hide", G_CALLBACK(WindowSignals::on_shown), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(WindowSignals::on_window_state), this);

  // The page, and in its place when it stopped for good, the window's own
  // notice: the page cannot say anything once its process is gone.
  stack_ = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(stack_), GTK_WIDGET(view_), "page");
  notice_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_name(notice_, "page-stopped");
  gtk_widget_set_halign(notice_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(notice_, GTK_ALIGN_CENTER);
  notice_text_ = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(notice_text_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(notice_text_), 48);
  gtk_label_set_justify(GTK_LABEL(notice_text_), GTK_JUSTIFY_CENTER);
  // Blank until stop_page fills in both texts, which it asks for anew each time.
  notice_button_ = gtk_button_new_with_label("");
  gtk_widget_set_halign(notice_button_, GTK_ALIGN_CENTER);
  g_signal_connect(notice_button_, "clicked", G_CALLBACK(WindowSignals::on_retry), this);
  gtk_box_pack_start(GTK_BOX(notice_), notice_text_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(notice_), notice_button_, FALSE, FALSE, 0);
  gtk_stack_add_named(GTK_STACK(stack_), notice_, "stopped");
  gtk_container_add(GTK_CONTAINER(window_), stack_);
  // Shows the contents but not window_ itself. It must come before the next call, since GtkStack
  // does not switch to a child that is hidden.
  gtk_widget_show_all(stack_);
  gtk_stack_set_visible_child(GTK_STACK(stack_), GTK_WIDGET(view_));
  load_page(config.url);
  if (config.visible) show();
}

Window::~Window() {
  // GTK destroyed the window earlier: on_destroy has already disconnected the callbacks and
  // cleared the pointers.
  if (!window_) return;
  // Disconnected before the destroy below, or on_destroy would run and report a Window that is
  // already being destructed.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(notice_button_, this);
  gtk_widget_destroy(window_);
}

// Takes the path with or without its leading slash: "/a.html" and "a.html" both load the origin
// followed by "/a.html".
void Window::load_page(std::string_view path) {
  std::string uri = std::string(kPageOrigin) + "/";
  uri += path.starts_with('/') ? path.substr(1) : path;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void Window::show_document(std::string_view html) {
  // Copied because WebKit needs a NUL-terminated string and a string_view does not promise one.
  // Under about:blank the document passes own_uri but not shows_own_page, so on_ipc refuses its
  // calls.
  const std::string text(html);
  webkit_web_view_load_html(view_, text.c_str(), "about:blank");
}

void Window::set_decorated(bool on) {
  // The field must follow GTK's setting, because edges_active reads it to decide whether our own
  // resize band works.
  decorated = on;
  gtk_window_set_decorated(GTK_WINDOW(window_), on);
}

// Ends at 0, 6, 12 and 18 seconds are four within the window, so the last one stops the page. At
// 0, 7, 14 and 21 seconds the first is 21 seconds old by the fourth and is dropped; three remain
// and the page is loaded again.
void Window::page_ended(std::string_view address) {
  // Kept for retry_page, which may load again long after the process ended.
  last_address_ = address;
  auto now = std::chrono::steady_clock::now();
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() > kEndsWindow) ends_.pop_front();
  // A page that ends again and again (one that kills its own process, or
  // someone ending it as fast as it comes back) would be reloaded forever.
  if (ends_.size() >= kEndsBeforeStopping) {
    std::cerr << "shell: el proceso de la página terminó otra vez; no se recarga\n";
    stop_page();
    return;
  }
  load_again();
}

void Window::load_again() {
  // Back to where the user was, telling the page it was restored.
  if (last_address_.starts_with(std::string(kPageOrigin) + "/")) {
    std::string next = restore_.next(last_address_);
    std::cerr << "shell: se recarga en " << next << "\n";
    webkit_web_view_load_uri(view_, next.c_str());
    return;
  }
  // Reached for an address that is not one of our pages, such as the about:blank of show_document
  // or an empty one.
  std::cerr << "shell: se recarga\n";
  webkit_web_view_reload(view_);
}

void Window::stop_page() {
  // Marks the notice as shown; without it retry_page would return at once and the button would do
  // nothing.
  page_stopped_ = true;
  auto& texts_of = app_.impl().page_stopped_texts;
  PageStoppedTexts texts = texts_of ? texts_of() : PageStoppedTexts{std::string(kPageStoppedText), std::string(kRetryText)};
  gtk_label_set_text(GTK_LABEL(notice_text_), texts.message.c_str());
  gtk_button_set_label(GTK_BUTTON(notice_button_), texts.retry.c_str());
  gtk_stack_set_visible_child(GTK_STACK(stack_), notice_);
  // Lets the user retry from the keyboard right away, as the hidden view can no longer take the
  // keys.
  gtk_widget_grab_focus(notice_button_);
}

void Window::retry_page() {
  // show() calls this every time, so a page that is running must be left alone and not reloaded.
  if (!page_stopped_) return;
  page_stopped_ = false;
  // The count starts afresh. With the old ends kept, a single new one within the time limit would
  // bring the notice straight back.
  ends_.clear();
  gtk_stack_set_visible_child(GTK_STACK(stack_), GTK_WIDGET(view_));
  load_again();
}

void Window::show() {
  // Showing the window gives a stopped page another try, just as the button does.
  retry_page();
  gtk_widget_show(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
  if (focus_on_show) focus();
}
void Window::hide() { gtk_widget_hide(window_); }
void Window::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }
void Window::unminimize() { gtk_window_deiconify(GTK_WINDOW(window_)); }
void Window::focus() { gtk_window_present(GTK_WINDOW(window_)); }

void Window::toggle_maximize() {
  if (is_maximized()) gtk_window_unmaximize(GTK_WINDOW(window_));
  else gtk_window_maximize(GTK_WINDOW(window_));
}

void Window::request_close() {
  // gtk_widget_destroy emits no delete-event, so the handler has to be asked here. As in
  // on_delete, true from it means the window stays.
  auto& handler = app_.impl().close_handler;
  if (handler && handler(*this)) return;
  gtk_widget_destroy(window_);
}

void Window::start_dragging() {
  // Button 0 means no press has been recorded yet, and a move drag needs one: the window manager
  // is given its button, screen position and time.
  if (last_press.button == 0) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press.button), last_press.x_root,
                             last_press.y_root, last_press.time);
}

bool Window::is_maximized() const { return window_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }

bool Window::is_minimized() const {
  // The GdkWindow exists only once the widget is realized; before that, the window counts as not
  // minimized.
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

bool Window::is_visible() const { return window_ && gtk_widget_get_visible(window_); }
bool Window::is_focused() const { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); }
std::string Window::title() const {
  const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
  return t ? t : "";
}

}  // namespace talvo::shell
