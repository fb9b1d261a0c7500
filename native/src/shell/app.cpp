#include "shell/app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "platform/autostart.hpp"
#include "platform/dialogs.hpp"
#include "platform/notifications.hpp"
#include "protocol/json/writer.hpp"
#include "shell/app_impl.hpp"
#include "shell/bridge_script.hpp"
#include "shell/fonts.hpp"
#include "shell/launch_guard.hpp"
#include "shell/permissions.hpp"
#include "util/kept_room.hpp"
#include "util/version.hpp"

namespace talvo::shell {
namespace {

// How long the work that waits for the first page document waits at most.
constexpr guint kFirstPageWaitSeconds = 5;
// Kept rooms of large answers go back to the system once unused this long;
// looked at this often. They serve a burst of browsing (one view after
// another); a pause of a few seconds ends it, and the next list maps its room
// afresh rather than the program holding 100-200 MiB while nothing is asked.
constexpr auto kRoomIdle = std::chrono::seconds(5);
constexpr guint kRoomCheckSeconds = 2;
// Once the first page has settled, its process collects what starting left.
constexpr guint kSettledCollectSeconds = 10;
// The message the page extension (page-extension/ beside the program) answers
// by collecting the engine's garbage and trimming the C heap.
constexpr const char* kCollectMessage = "talvo:collect";

// A web process past a third of this gives back what it can spare, past half
// of it everything it can.
constexpr guint kWebProcessMemoryLimitMiB = 512;
constexpr double kConservativeThreshold = 0.33;
constexpr double kStrictThreshold = 0.5;

// Our views show one long-lived page of local resources: nothing is worth
// keeping once no page shows it (the engine's browser default keeps hundreds
// of MiB of images and responses no page uses any more, and a disk cache).
// The web processes give back caches and garbage when they grow past the
// thresholds below instead of near the machine's whole memory; none is ever
// killed for its size.
WebKitWebContext* make_web_context() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kConservativeThreshold);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kStrictThreshold);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* ctx, gpointer) {
                     auto exe = platform::current_exe();
                     if (!exe) return;
                     std::error_code ec;
                     auto dir = exe->parent_path() / "page-extension";
                     if (std::filesystem::is_directory(dir, ec))
                       webkit_web_context_set_web_extensions_directory(ctx, dir.c_str());
                   }),
                   nullptr);
  return context;
}

// Asks every page's process to collect its garbage (page-extension/); a page
// process without the extension ignores the message.
void ask_pages_to_collect(const App::Impl& impl) {
  for (const auto& w : impl.windows) {
    if (!w->view() || !shows_own_page(w->view())) continue;
    webkit_web_view_send_message_to_page(w->view(), webkit_user_message_new(kCollectMessage, nullptr), nullptr,
                                         nullptr, nullptr);
  }
}

// Whether this user can reach a GPU: a DRM device or the NVIDIA control
// device. Without one, the engine's GL compositing runs on a software
// renderer, which costs each page's process far more memory and its first
// paint more time than drawing without it, and is no smoother.
bool gpu_reachable() {
  if (::access("/dev/nvidiactl", R_OK | W_OK) == 0) return true;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    std::string name = entry.path().filename().string();
    if ((name.starts_with("renderD") || name.starts_with("card")) && ::access(entry.path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

gboolean drain_queue(gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(impl->queue_mutex);
    batch.swap(impl->queue);
    impl->drain_scheduled = false;
  }
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

gboolean run_first_page_hook(gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (!impl->first_page_hooks.empty()) {
    auto fn = std::move(impl->first_page_hooks.front());
    impl->first_page_hooks.pop_front();
    fn();
  }
  if (!impl->first_page_hooks.empty()) return G_SOURCE_CONTINUE;
  impl->first_page_hooks_scheduled = false;
  return G_SOURCE_REMOVE;
}

gboolean on_terminate_signal(gpointer data) {
  static_cast<App*>(data)->exit(0);
  return G_SOURCE_CONTINUE;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, 0, 2, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     auto* impl = static_cast<App::Impl*>(d);
                     Window* w = impl->find_window("main");
                     if (!w && !impl->windows.empty()) w = impl->windows.front().get();
                     if (!w) return nullptr;
                     w->show();
                     return w->view();
                   }),
                   data);
}

// The product mark's outline on its 64-unit square: one blade; the other is
// the same turned half a turn about the centre (the page build's
// talvo-mark.svg, amber #FFB86B on a transparent ground).
void trace_blade(cairo_t* cr) {
  // A quadratic segment from the current point, as the cubic cairo draws.
  auto quad = [cr](double cx, double cy, double x, double y) {
    double x0, y0;
    cairo_get_current_point(cr, &x0, &y0);
    cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                   y + 2.0 / 3 * (cy - y), x, y);
  };
  cairo_move_to(cr, 16, 8);
  cairo_line_to(cr, 48, 8);
  quad(56, 8, 56, 16);
  cairo_line_to(cr, 56, 20);
  cairo_line_to(cr, 24, 20);
  cairo_line_to(cr, 24, 24);
  cairo_line_to(cr, 8, 40);
  cairo_line_to(cr, 8, 16);
  quad(8, 8, 16, 8);
  cairo_close_path(cr);
}

// The windows' icon is the product mark of the page build (a placeholder
// build has none, and the windows keep the desktop's default icon). It is
// drawn here from its outline: decoding the SVG would load an SVG library
// into this process for one picture. Windows built before it is set take it
// up when it is.
void set_default_icon(const PageTable& pages) {
  const PageEntry* entry = resolve_page(pages, kMarkPath);
  if (!entry || entry->path != kMarkPath) return;
  constexpr int kSize = 256;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kSize / 64.0, kSize / 64.0);
  cairo_set_source_rgb(cr, 0xFF / 255.0, 0xB8 / 255.0, 0x6B / 255.0);
  trace_blade(cr);
  cairo_fill(cr);
  cairo_translate(cr, 32, 32);
  cairo_rotate(cr, G_PI);
  cairo_translate(cr, -32, -32);
  trace_blade(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  if (GdkPixbuf* icon = gdk_pixbuf_get_from_surface(surface, 0, 0, kSize, kSize)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  cairo_surface_destroy(surface);
}

}  // namespace

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

App::App() : impl_(std::make_unique<Impl>()) { impl_->app = this; }

App::~App() {
  impl_->windows.clear();
  if (impl_->files) impl_->files->stop();
}

Result<std::unique_ptr<App>> App::create(AppOptions options) {
  std::unique_ptr<App> app(new App());
  Impl& impl = *app->impl_;
  impl.options = std::move(options);
  impl.pages = impl.options.pages ? impl.options.pages : &embedded_pages();
  // Decompressed while GTK and the web view start, so the main document and
  // what it names are answered from memory.
  impl.page_cache = std::make_unique<PageCache>(*impl.pages);
  impl.page_cache->prepare("/");
  impl.windows_faces = std::async(std::launch::async, windows_faces_installed).share();
  if (!gtk_init_check(nullptr, nullptr)) return Error("no se pudo abrir la pantalla");
  install_launch_guard();
  if (!impl.options.dialogs) impl.options.dialogs = platform::make_system_dialogs();
  if (!impl.options.notifier) impl.options.notifier = platform::make_system_notifier(kProductName);

  impl.files = std::make_unique<FileServer>(impl.scope, std::string(kPageOrigin));
  if (auto r = impl.files->start(); !r) return r.error();
  impl.policy = page_policy(*impl.pages, impl.files->origin());
  impl.channel_token = random_token();
  impl.bridge = bridge_script(impl.files->base(), impl.channel_token);

  app->after_first_page([&impl] { set_default_icon(*impl.pages); });

  impl.context = make_web_context();
  impl.gl_compositing = gpu_reachable();
  register_schemes(impl);
  if (impl.options.automation) {
    webkit_web_context_set_automation_allowed(impl.context, TRUE);
    g_signal_connect(impl.context, "automation-started", G_CALLBACK(on_automation_started), &impl);
  }
  g_unix_signal_add(SIGTERM, on_terminate_signal, app.get());
  g_unix_signal_add(SIGINT, on_terminate_signal, app.get());
  return app;
}

int App::run() {
  impl_->running = true;
  post([this] {
    auto hooks = std::move(impl_->ready_hooks);
    for (auto& fn : hooks) fn();
  });
  // Should no page ever ask for its document (a web process that cannot
  // start), the work waiting for it runs all the same.
  g_timeout_add_seconds(
      kFirstPageWaitSeconds,
      +[](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->page_answered();
        return G_SOURCE_REMOVE;
      },
      impl_.get());
  // A low priority, so a check never comes before the page's own work.
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, kRoomCheckSeconds,
      +[](gpointer data) -> gboolean {
        auto& impl = *static_cast<Impl*>(data);
        util::release_idle_rooms(kRoomIdle);
        if (impl.collect_gate.due(CollectGate::Clock::now())) ask_pages_to_collect(impl);
        return G_SOURCE_CONTINUE;
      },
      impl_.get(), nullptr);
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, kSettledCollectSeconds,
      +[](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->collect_gate.want();
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);
  gtk_main();
  impl_->running = false;
  return impl_->exit_code;
}

void App::exit(int code) {
  post([this, code] {
    if (impl_->exiting) return;
    impl_->exiting = true;
    impl_->exit_code = code;
    for (auto& fn : impl_->exit_hooks) fn();
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void App::on_ready(std::function<void()> fn) { impl_->ready_hooks.push_back(std::move(fn)); }

void App::after_first_page(std::function<void()> fn) {
  impl_->first_page_hooks.push_back(std::move(fn));
  impl_->schedule_first_page_hooks();
}
void App::on_exit_requested(std::function<void()> fn) { impl_->exit_hooks.push_back(std::move(fn)); }
void App::on_page_ended(std::function<void(std::string_view)> fn) { impl_->page_end_hooks.push_back(std::move(fn)); }
void App::set_page_stopped_texts(std::function<PageStoppedTexts()> fn) { impl_->page_stopped_texts = std::move(fn); }

void App::post(std::function<void()> fn) {
  std::lock_guard lock(impl_->queue_mutex);
  impl_->queue.push_back(std::move(fn));
  if (impl_->drain_scheduled) return;
  impl_->drain_scheduled = true;
  g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, impl_.get(), nullptr);
}

bool App::manage_any(std::type_index type, std::any value) {
  std::lock_guard lock(impl_->states_mutex);
  return impl_->states.emplace(type, std::move(value)).second;
}

const std::any* App::find_any(std::type_index type) const {
  std::lock_guard lock(impl_->states_mutex);
  auto it = impl_->states.find(type);
  // Entries are never removed or replaced, so the pointer stays valid.
  return it == impl_->states.end() ? nullptr : &it->second;
}

void App::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }

void App::emit(std::string_view event, const json::Value& payload) {
  post([this, event = std::string(event), payload] { impl_->deliver_event({}, event, payload, {}); });
}

void App::emit_to(std::string_view window, std::string_view event, const json::Value& payload) {
  post([this, window = std::string(window), event = std::string(event), payload] {
    if (impl_->find_window(window)) impl_->deliver_event(window, event, payload, {});
  });
}

void App::listen(std::string_view event, NativeListener fn) {
  impl_->native_listeners.emplace(std::string(event), std::move(fn));
}

Result<Window*> App::build_window(const WindowConfig& config) {
  if (impl_->find_window(config.label)) return Error("ya existe una ventana " + std::string(config.label));
  impl_->windows.push_back(std::make_unique<Window>(*this, config));
  Window* w = impl_->windows.back().get();
  impl_->update_window_state(*w);
  return w;
}

Window* App::window(std::string_view label) { return impl_->find_window(label); }

void App::set_close_handler(std::function<bool(Window&)> handler) { impl_->close_handler = std::move(handler); }

std::optional<WindowState> App::window_state(std::string_view label) const {
  std::lock_guard lock(impl_->window_state_mutex);
  auto it = impl_->window_states.find(label);
  if (it == impl_->window_states.end()) return std::nullopt;
  return it->second;
}

void App::show_failure_page(const WindowConfig& config, std::string_view html, int exit_code) {
  Window* w = impl_->find_window(config.label);
  if (!w) {
    auto built = build_window(config);
    if (!built) return;
    w = *built;
  }
  impl_->failure_window = w->label();
  impl_->failure_exit_code = exit_code;
  w->show_document(html);
  w->set_decorated(true);
  w->show();
}

FileScope& App::file_scope() { return impl_->scope; }
std::string App::file_url(const std::filesystem::path& path) const { return impl_->files->url_for(path.native()); }
std::string App::files_origin() const { return impl_->files->origin(); }
platform::Dialogs& App::dialogs() { return *impl_->options.dialogs; }
platform::Notifier& App::notifier() { return *impl_->options.notifier; }

// --- Impl ---------------------------------------------------------------

Window* App::Impl::window_for_view(WebKitWebView* view) const {
  if (!view) return nullptr;
  for (const auto& w : windows)
    if (w->view() == view) return w.get();
  return nullptr;
}

Window* App::Impl::find_window(std::string_view label) const {
  for (const auto& w : windows)
    if (w->label() == label) return w.get();
  return nullptr;
}

void App::Impl::deliver_event(std::string_view only, std::string_view event, const json::Value& payload,
                              std::string_view source) {
  std::string payload_text, event_text;
  json::write_value(payload_text, payload);
  json::write_string(event_text, event);
  for (const auto& w : windows) {
    if (!only.empty() && w->label() != only) continue;
    auto it = page_listeners.find(w->label());
    if (it == page_listeners.end()) continue;
    std::string ids;
    for (const auto& [id, ev] : it->second) {
      if (ev != event) continue;
      if (!ids.empty()) ids += ',';
      ids += std::to_string(id);
    }
    if (ids.empty()) continue;
    std::string script = "window.__TALVO__&&window.__TALVO__.__deliver(" + event_text + ",[" + ids + "]," +
                         payload_text + ");";
    collect_gate.given(script.size());
    webkit_web_view_evaluate_javascript(w->view(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  auto [begin, end] = native_listeners.equal_range(event);
  std::vector<NativeListener> targets;
  for (auto it = begin; it != end; ++it) targets.push_back(it->second);
  for (auto& fn : targets) fn(payload, source);
}

void App::Impl::page_answered() {
  first_page_answered = true;
  schedule_first_page_hooks();
}

void App::Impl::schedule_first_page_hooks() {
  if (!first_page_answered || first_page_hooks_scheduled || first_page_hooks.empty()) return;
  first_page_hooks_scheduled = true;
  // Below the loop's ordinary work: the page's next requests come first.
  g_idle_add_full(G_PRIORITY_LOW, run_first_page_hook, this, nullptr);
}

void App::Impl::update_window_state(const Window& w) {
  WindowState s{w.is_visible(), w.is_focused(), w.is_minimized(), w.is_maximized()};
  std::lock_guard lock(window_state_mutex);
  window_states[w.label()] = s;
}

void App::Impl::window_destroyed(Window* w) {
  std::string label = w->label();
  {
    std::lock_guard lock(window_state_mutex);
    window_states.erase(label);
  }
  page_listeners.erase(label);
  // Deleted from the loop, not from inside the widget's own destroy handler.
  app->post([this, w] {
    for (auto it = windows.begin(); it != windows.end(); ++it) {
      if (it->get() != w) continue;
      windows.erase(it);
      break;
    }
    if (windows.empty() && options.exit_when_last_window_closes) app->exit(0);
  });
}

void App::Impl::dispatch(Invoke call, Responder reply) {
  Window* caller = find_window(call.window);
  if (is_builtin(call.command)) {
    if (!caller || !builtin_allowed(call.window, call.command)) {
      reply.reject(not_allowed_text(call.command));
      return;
    }
    // Built-ins look their keys up: sorted, the last of a repeated key kept.
    json::normalize(call.args);
    run_builtin(*this, *caller, std::move(call), std::move(reply));
    return;
  }
  std::string name = call.command;
  if (!command_handler || !command_handler(std::move(call), reply)) reply.reject(not_found_text(name));
}

}  // namespace talvo::shell
