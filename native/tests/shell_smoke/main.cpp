// The shell's test program: the real shell (schemes, bridge, file server,
// permissions, windows) with test pages and a few test commands. The page
// runs its checks and reports them through the command channel; this program
// prints the report as one JSON line and exits 0 when every check passed.
//
//   talvo_shell_smoke --image=PNG --video=MP4          run the page checks
//   talvo_shell_smoke --pages=embedded --check-main    load the embedded main page, report, exit
//   talvo_shell_smoke --automation                     wait for a WebKitWebDriver session
//   talvo_shell_smoke --storage                        print what local storage kept from the last run
//   talvo_shell_smoke --crash / --bench                reload after a crash / channel figures
//   talvo_shell_smoke --failure-page                   a failure page replaces the main page; closing exits 7
//   talvo_shell_smoke --kill-storm                     the page process killed again and again, each
//                                                      replacement as soon as it appears
//
// With --bench the page measures the command channel (raw bodies and answers,
// JSON calls, the clip list of generated libraries), each round followed by
// the same transfers in the same page through a bare scheme handler of the
// program's own ("bare": bytes from memory, nothing checked), and the program
// prints the figures as one JSON line.

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "../../../bench/generated_library.hpp"
#include "app/library_commands.hpp"
#include "platform/dialogs.hpp"
#include "platform/notifications.hpp"
#include "protocol/json/writer.hpp"
#include "shell/answer_room.hpp"
#include "shell/app.hpp"
#include "shell/app_impl.hpp"
#include "shell/launch_guard.hpp"
#include "shell/single_instance.hpp"
#include "shell/window.hpp"

namespace shell = talvo::shell;
namespace json = talvo::json;
using talvo::Result;

namespace talvo::shell {
const PageTable& smoke_pages();
}

// x_input.cpp: real pointer input over `widget` ("move", "press", "release")
// and one wheel notch.
void fake_pointer(GtkWidget* widget, std::string_view action, int x, int y);
void fake_wheel(GtkWidget* widget, int x, int y, bool control);

namespace {

const auto kStart = std::chrono::steady_clock::now();

double elapsed_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count();
}

struct FakeDialogs : talvo::platform::Dialogs {
  void open(const talvo::platform::OpenDialogOptions& o, void*, talvo::platform::DialogDone done) override {
    if (o.title == "cancel") return done(std::nullopt);
    done(std::vector<std::string>{o.directory ? "/picked/folder" : "/picked/file.mp4"});
  }
};

struct QuietNotifier : talvo::platform::Notifier {
  void show(std::string_view, std::string_view) override {}
};

uint32_t fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Status line and headers of a GET to the file server, from outside the page.
std::string http_get_head(const std::string& url, const std::string& extra_headers) {
  auto rest = url.substr(std::string("http://").size());
  auto slash = rest.find('/');
  std::string hostport = rest.substr(0, slash), path = rest.substr(slash);
  int port = std::stoi(hostport.substr(hostport.find(':') + 1));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  std::string req = "HEAD " + path + " HTTP/1.1\r\nHost: " + hostport + "\r\nConnection: close\r\n" + extra_headers + "\r\n";
  [[maybe_unused]] auto w = ::send(fd, req.data(), req.size(), 0);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

std::string arg_value(int argc, char** argv, std::string_view name) {
  std::string prefix = "--" + std::string(name) + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with(prefix)) return argv[i] + prefix.size();
  return {};
}

bool has_flag(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--" + std::string(name)) return true;
  return false;
}

// --- the bare scheme: the floor the command channel is compared with --------

struct BareBench {
  std::mutex mutex;
  std::map<int, std::string> lists;  // the list answers' bytes, by library size
  double last_list_ms = 0;
};

BareBench& bare_bench() {
  static BareBench b;
  return b;
}

void bare_finish(WebKitURISchemeRequest* req, GBytes* body, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "app://localhost");
  webkit_uri_scheme_response_set_http_headers(res, headers);
  webkit_uri_scheme_response_set_content_type(res, type);
  webkit_uri_scheme_request_finish_with_response(req, res);
  g_object_unref(res);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// /blob: 32 MiB; /list/<size>: that list answer's bytes; /sink: reads the
// body and answers its size.
void on_bare(WebKitURISchemeRequest* req, gpointer) {
  std::string_view path = webkit_uri_scheme_request_get_path(req);
  if (path == "/blob") {
    static const std::string kBlob(32u << 20, 'Z');
    return bare_finish(req, g_bytes_new_static(kBlob.data(), kBlob.size()), "application/octet-stream");
  }
  if (path.starts_with("/list/")) {
    auto& bench = bare_bench();
    std::lock_guard lock(bench.mutex);
    const std::string& text = bench.lists[std::atoi(std::string(path.substr(6)).c_str())];
    return bare_finish(req, g_bytes_new_static(text.data(), text.size()), "application/json");
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(req);
  if (!body) return bare_finish(req, g_bytes_new_static("0", 1), "application/json");
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      sink, body,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        gssize n = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, nullptr);
        auto* text = new std::string(std::to_string(n));
        bare_finish(static_cast<WebKitURISchemeRequest*>(data),
                    g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text),
                    "application/json");
        g_object_unref(source);
        g_object_unref(data);
      },
      g_object_ref(req));
  g_object_unref(body);
}

// One round of the page's transfers through the bare scheme, named by `what`:
// "upload" (8 MiB bodies), "download" (32 MiB answers) or "list" (the list
// answer of `size` clips: as bytes, as text, parsed, and through json()).
constexpr const char* kBareRound = R"JS(
const MiB = 1024 * 1024;
const base = "bare://localhost/";
const timed = async (fn) => { const t = performance.now(); await fn(); return performance.now() - t; };
if (what === "upload") {
  const chunk = new Uint8Array(8 * MiB);
  for (let i = 0; i < chunk.length; i += 4096) chunk[i] = i & 0xff;
  const ms = await timed(async () => {
    for (let i = 0; i < 4; i++) await (await fetch(base + "sink", { method: "POST", body: chunk })).text();
  });
  return JSON.stringify({ MiBps: (4 * 8) / (ms / 1000) });
}
if (what === "download") {
  const ms = await timed(async () => {
    for (let i = 0; i < 2; i++) {
      const b = await (await fetch(base + "blob")).arrayBuffer();
      if (b.byteLength !== 32 * MiB) throw "short answer";
    }
  });
  return JSON.stringify({ MiBps: (2 * 32) / (ms / 1000) });
}
const url = base + "list/" + size;
let text = "";
const bytesMs = await timed(async () => { await (await fetch(url)).arrayBuffer(); });
const textMs = await timed(async () => { text = await (await fetch(url)).text(); });
const parseMs = await timed(async () => { JSON.parse(text); });
const jsonMs = await timed(async () => { await (await fetch(url)).json(); });
return JSON.stringify({ bytes: text.length, bytesMs, textMs, parseMs, jsonMs });
)JS";

// Runs one bare round in the page's process, in a script world of its own so
// that the page's policy does not keep it from the bare scheme, and answers
// the figures.
void bare_round(shell::App& app, const json::Value& args, shell::Responder reply) {
  const json::Value* what = args.find("what");
  const json::Value* size = args.find("size");
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "what", "s", what && what->is_string() ? what->as_string().c_str() : "");
  g_variant_dict_insert(&dict, "size", "i", size && size->is_uint() ? static_cast<int>(size->as_uint()) : 0);
  webkit_web_view_call_async_javascript_function(
      app.window("main")->view(), kBareRound, -1, g_variant_dict_end(&dict), "bench", nullptr, nullptr,
      +[](GObject* o, GAsyncResult* r, gpointer d) {
        std::unique_ptr<shell::Responder> reply(static_cast<shell::Responder*>(d));
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, &err);
        if (!v) {
          reply->reject(std::string("bare: ") + (err ? err->message : "no result"));
          if (err) g_error_free(err);
          return;
        }
        char* text = jsc_value_to_string(v);
        auto figures = json::parse(text);
        g_free(text);
        g_object_unref(v);
        if (!figures) return reply->reject("bare: unreadable figures");
        reply->resolve(std::move(*figures));
      },
      new shell::Responder(std::move(reply)));
}

void report_main_page(shell::App& app, shell::Window& w) {
  // This web view reports a load finished while the document's deferred
  // scripts may still be running (it is often still "interactive" then, and
  // stays so for a while on a busy machine): wait for the document's own load,
  // then two animation frames, so the first frame has been painted.
  g_signal_connect(w.view(), "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent e, gpointer data) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     const char* body =
                         "if (document.readyState !== 'complete')"
                         "  await new Promise(r => addEventListener('load', r, {once: true}));"
                         "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
                         "return [document.title, typeof window.__TALVO__, document.readyState,"
                         " getComputedStyle(document.body).backgroundColor].join('|');";
                     webkit_web_view_call_async_javascript_function(
                         view, body, -1, nullptr, nullptr, nullptr, nullptr,
                         +[](GObject* o, GAsyncResult* r, gpointer d) {
                           GError* err = nullptr;
                           JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, &err);
                           std::string text = v ? jsc_value_to_string(v) : std::string("error: ") + err->message;
                           std::printf("painted %.1f ms\n", elapsed_ms());
                           std::printf("main-page %s\n", text.c_str());
                           GList* icons = gtk_window_get_default_icon_list();
                           std::printf("window-icon %s\n", icons ? "yes" : "no");
                           g_list_free(icons);
                           std::fflush(stdout);
                           static_cast<shell::App*>(d)->exit(text.find("|object|complete") != std::string::npos ? 0 : 1);
                         },
                         data);
                   }),
                   &app);
}

void on_failure_page_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_failure_page_loaded), data);
  webkit_web_view_evaluate_javascript(
      view, "[document.body.innerText, typeof window.__TALVO__, location.href].join('|')", -1, nullptr, nullptr,
      nullptr,
      +[](GObject* o, GAsyncResult* r, gpointer d) {
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), r, nullptr);
        char* text = v ? jsc_value_to_string(v) : nullptr;
        std::printf("failure-page %s\n", text ? text : "(none)");
        std::fflush(stdout);
        g_free(text);
        if (v) g_object_unref(v);
        auto* app = static_cast<shell::App*>(d);
        gtk_window_close(GTK_WINDOW(app->window("main")->gtk_window()));
      },
      data);
}


// The page processes this program started (its children that run the
// engine's web process), by process id.
std::set<pid_t> page_processes() {
  std::set<pid_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream children(task.path() / "children");
    pid_t pid = 0;
    while (children >> pid) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.starts_with("WebKitWebProces")) out.insert(pid);
    }
  }
  return out;
}

// Kills the page's process, then every page process that appears after it as
// soon as it appears (before it has started, as a rule), until told to stop.
struct PageKiller {
  std::atomic<bool> stop{false};
  std::atomic<int> kills{0};
  std::thread thread;

  void start() {
    stop = false;
    thread = std::thread([this] {
      std::set<pid_t> dead;
      while (!stop) {
        for (pid_t pid : page_processes()) {
          if (dead.count(pid)) continue;
          ::kill(pid, SIGKILL);
          dead.insert(pid);
          ++kills;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

// The window's own notice in its page's place: its text and its button.
GtkWidget* stopped_notice(shell::Window& w) {
  GtkWidget* stack = gtk_bin_get_child(GTK_BIN(w.gtk_window()));
  return stack ? gtk_stack_get_child_by_name(GTK_STACK(stack), "stopped") : nullptr;
}

std::string notice_text(shell::Window& w) {
  GtkWidget* notice = stopped_notice(w);
  if (!notice) return "";
  GList* kids = gtk_container_get_children(GTK_CONTAINER(notice));
  std::string text;
  for (GList* k = kids; k; k = k->next) {
    if (GTK_IS_LABEL(k->data)) text += gtk_label_get_text(GTK_LABEL(k->data));
    if (GTK_IS_BUTTON(k->data)) text += std::string("|") + gtk_button_get_label(GTK_BUTTON(k->data));
  }
  g_list_free(kids);
  return text;
}

bool notice_shown(shell::Window& w) {
  GtkWidget* stack = gtk_bin_get_child(GTK_BIN(w.gtk_window()));
  return stack && gtk_stack_get_visible_child(GTK_STACK(stack)) == stopped_notice(w);
}

void press_retry(shell::Window& w) {
  GList* kids = gtk_container_get_children(GTK_CONTAINER(stopped_notice(w)));
  for (GList* k = kids; k; k = k->next)
    if (GTK_IS_BUTTON(k->data)) gtk_button_clicked(GTK_BUTTON(k->data));
  g_list_free(kids);
}

// The storm, in rounds: each round kills the page until the window stops
// bringing it back; the first round is ended with the window's button, the
// second as a second launch does (showing the window). Each way must bring
// the page back, and the program must live through all of it.
struct Storm {
  explicit Storm(shell::App& a) : app(a) {}
  shell::App& app;
  PageKiller killer;
  bool storming = false;
  int round = 0;
  json::Object checks;

  void page_loaded() {
    // A replacement that got through between two looks of the killer.
    if (storming) return;
    if (round == 2) {
      checks.set("broughtBackBySecondLaunch", true);
      checks.set("endedBeforeStarting", shell::launches_ended_early());
      std::printf("storm %s\n", json::to_string(json::Value(checks)).c_str());
      std::fflush(stdout);
      app.exit(0);
      return;
    }
    if (round == 1) checks.set("broughtBackByButton", true);
    storming = true;
    killer.start();
    g_timeout_add(50, +[](gpointer d) -> gboolean { return static_cast<Storm*>(d)->watch(); }, this);
  }

  // Polls the window until it has given up, then brings the page back.
  gboolean watch() {
    shell::Window* w = app.window("main");
    if (!w || !w->page_stopped()) return G_SOURCE_CONTINUE;
    killer.finish();
    storming = false;
    std::string name = round == 0 ? "firstStop" : "secondStop";
    checks.set(name, json::Object{{"notice", notice_shown(*w)}, {"text", notice_text(*w)}, {"kills", killer.kills.load()}});
    ++round;
    if (round == 1) press_retry(*w);
    else w->show();
    return G_SOURCE_REMOVE;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<shell::SingleInstance> instance;
  if (has_flag(argc, argv, "single-instance")) {
    auto socket = shell::instance_socket_path(shell::kIdentifier);
    std::vector<std::string> args(argv, argv + argc);
    auto claim = socket ? shell::claim_single_instance(*socket, args, std::filesystem::current_path().string())
                        : Result<std::optional<shell::SingleInstance>>(socket.error());
    if (!claim) {
      std::cerr << "smoke: " << claim.error().to_string() << "\n";
      return 3;
    }
    if (!*claim) {
      std::printf("forwarded\n");
      return 0;
    }
    instance = std::move(*claim);
  }
  shell::AppOptions options;
  bool embedded = arg_value(argc, argv, "pages") == "embedded";
  options.pages = embedded ? &shell::embedded_pages() : &shell::smoke_pages();
  options.automation = has_flag(argc, argv, "automation");
  options.dialogs = std::make_shared<FakeDialogs>();
  options.notifier = std::make_shared<QuietNotifier>();
  auto created = shell::App::create(std::move(options));
  if (!created) {
    std::cerr << "smoke: " << created.error().to_string() << "\n";
    return 3;
  }
  shell::App& app = **created;
  const std::string image = arg_value(argc, argv, "image"), video = arg_value(argc, argv, "video");
  auto heard = std::make_shared<std::atomic<int>>(0);
  auto storm = std::make_shared<Storm>(app);
  auto close_requests = std::make_shared<int>(0);
  json::Object native_checks;

  app.listen("smoke://from-page", [heard](const json::Value& payload, std::string_view source) {
    if (source == "main" && payload.find("hello")) ++*heard;
  });

  // Every command request of the page, as the web view starts it: what the
  // bridge sends is seen here, since nothing in the page can catch it.
  auto window_calls = std::make_shared<std::vector<std::string>>();
  app.set_command_handler([&app, &native_checks, heard, close_requests, image, video, window_calls, storm](shell::Invoke call, shell::Responder reply) {
    const std::string& c = call.command;
    // The shell hands the arguments over as written; these checks look keys up.
    json::normalize(call.args);
    if (c == "echo") {
      reply.resolve(call.args);
    } else if (c == "raw_sum") {
      json::Object o{{"raw", call.raw},
                     {"size", static_cast<uint64_t>(call.body.size())},
                     {"fnv", static_cast<uint64_t>(fnv1a(call.body.data(), call.body.size()))}};
      if (auto* h = call.header("x-export-id")) o.set("exportId", *h);
      if (auto* h = call.header("x-offset")) o.set("offset", *h);
      // Answered from another thread, as task commands are.
      std::thread([reply, o = std::move(o)] { reply.resolve(json::Value(o)); }).detach();
    } else if (c == "raw_bytes" || c == "raw_bytes_sized") {
      const json::Value* s = call.args.find("size");
      size_t size = s && s->is_uint() ? s->as_uint() : 0;
      std::thread([reply, size] {
        shell::Bytes b(size);
        for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 31 + 7) & 0xff);
        reply.resolve_bytes(std::move(b));
      }).detach();
    } else if (c == "page_loaded") {
      // First load: kill the page's process; the shell must reload the page,
      // which then reports a second load.
      static int loads = 0;
      if (++loads == 1) {
        reply.resolve(nullptr);
        app.post([&app] { webkit_web_view_terminate_web_process(app.window("main")->view()); });
      } else {
        std::printf("reloaded after crash\n");
        std::fflush(stdout);
        reply.resolve(nullptr);
        app.exit(0);
      }
    } else if (c == "storm_loaded") {
      reply.resolve(nullptr);
      storm->page_loaded();
    } else if (c == "close_requests") {
      reply.resolve(static_cast<uint64_t>(*close_requests));
    } else if (c == "wm_close") {
      // What the window manager's close button sends.
      gtk_window_close(GTK_WINDOW(app.window("main")->gtk_window()));
      reply.resolve(nullptr);
    } else if (c == "zoom_level") {
      reply.resolve(webkit_web_view_get_zoom_level(app.window("main")->view()));
    } else if (c == "zoom_to") {
      // What a zoom shortcut or gesture would do to the view; the window must
      // put it back at once when zooming is off.
      WebKitWebView* view = app.window("main")->view();
      webkit_web_view_set_zoom_level(view, call.args.find("level")->to_double());
      reply.resolve(webkit_web_view_get_zoom_level(view));
    } else if (c == "pointer") {
      const json::Value* x = call.args.find("x");
      const json::Value* y = call.args.find("y");
      fake_pointer(GTK_WIDGET(app.window("main")->view()), call.args.find("action")->as_string(),
                   x && x->is_uint() ? static_cast<int>(x->as_uint()) : 0,
                   y && y->is_uint() ? static_cast<int>(y->as_uint()) : 0);
      reply.resolve(nullptr);
    } else if (c == "wheel") {
      const json::Value* ctl = call.args.find("control");
      fake_wheel(GTK_WIDGET(app.window("main")->view()), 300, 300, ctl && ctl->is_bool() && ctl->as_bool());
      reply.resolve(nullptr);
    } else if (c == "geometry") {
      GtkWindow* win = GTK_WINDOW(app.window("main")->gtk_window());
      int x = 0, y = 0, w = 0, h = 0;
      gtk_window_get_position(win, &x, &y);
      gtk_window_get_size(win, &w, &h);
      reply.resolve(json::Object{{"x", x}, {"y", y}, {"width", w}, {"height", h}});
    } else if (c == "sink") {
      reply.resolve(static_cast<uint64_t>(call.body.size()));
    } else if (c == "blob") {
      static const shell::Bytes kBlob(32u << 20, 0x5a);
      const json::Value* s = call.args.find("size");
      size_t size = std::min<size_t>(s && s->is_uint() ? s->as_uint() : 0, kBlob.size());
      // Written into kept room, as media reads are.
      shell::Bytes bytes = shell::take_answer_bytes();
      bytes.assign(kBlob.begin(), kBlob.begin() + static_cast<long>(size));
      reply.resolve_bytes(std::move(bytes));
    } else if (c == "storage_report") {
      const json::Value* before = call.args.find("before");
      std::printf("storage before=%s\n", before && before->is_string() ? before->as_string().c_str() : "none");
      std::fflush(stdout);
      reply.resolve(nullptr);
      // Give the web process a moment to write its storage before leaving.
      g_timeout_add(500, +[](gpointer d) -> gboolean {
        static_cast<shell::App*>(d)->exit(0);
        return G_SOURCE_REMOVE;
      }, &app);
    } else if (c == "bench_list") {
      // The list_clips answer of a generated library, written off the main
      // thread as the core does; the first call keeps a copy for the bare scheme.
      const json::Value* s = call.args.find("size");
      int size = s && s->is_uint() ? static_cast<int>(s->as_uint()) : 10000;
      std::thread([reply, size] {
        auto& db = talvo::bench::library_of(size);
        auto start = std::chrono::steady_clock::now();
        auto text = talvo::app::list_clips_text(db, {"all", std::nullopt, std::nullopt, "newest"});
        auto& bench = bare_bench();
        std::lock_guard lock(bench.mutex);
        bench.last_list_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!text) return reply.reject(text.error().to_string());
        if (!bench.lists.count(size)) bench.lists[size] = *text;
        reply.resolve_text(std::move(*text));
      }).detach();
    } else if (c == "bench_list_native_ms") {
      std::lock_guard lock(bare_bench().mutex);
      reply.resolve(bare_bench().last_list_ms);
    } else if (c == "bench_bare") {
      bare_round(app, call.args, reply);
    } else if (c == "bench_report") {
      std::printf("%s\n", json::to_string(call.args).c_str());
      std::fflush(stdout);
      reply.resolve(nullptr);
      app.exit(0);
    } else if (c == "fail") {
      reply.reject("boom: texto ñ");
    } else if (c == "forget") {
      // Returns handled without answering: the page must still get a rejection.
    } else if (c == "emit_test") {
      std::string event = call.args.find("event")->as_string();
      json::Value payload = *call.args.find("payload");
      std::thread([&app, event, payload, reply] {
        app.emit(event, payload);
        reply.resolve(nullptr);
      }).detach();
    } else if (c == "native_heard") {
      reply.resolve(static_cast<uint64_t>(heard->load()));
    } else if (c == "fail_start") {
      // The page in place of the main page, read back once loaded; then the
      // window manager's close, which must end the program with code 7.
      reply.resolve(nullptr);
      app.post([&app] {
        WebKitWebView* view = app.window("main")->view();
        g_signal_connect(view, "load-changed", G_CALLBACK(on_failure_page_loaded), &app);
        app.show_failure_page(shell::kMainWindow, "<!doctype html><p>Fallo &amp; failure</p>", 7);
      });
    } else if (c == "window_calls") {
      // The window commands the page's bridge sent since the last ask.
      std::string calls = "[";
      for (const auto& name : *window_calls) {
        if (calls.size() > 1) calls += ',';
        json::write_string(calls, name);
      }
      window_calls->clear();
      reply.resolve_text(calls + "]");
    } else if (c == "fixtures") {
      reply.resolve(json::Object{{"image", image}, {"video", video}});
    } else if (c == "allow_dir") {
      auto r = app.file_scope().allow_directory(call.args.find("path")->as_string());
      if (!r) return reply.reject(r.error().to_string()), true;
      reply.resolve(nullptr);
    } else if (c == "file_url") {
      reply.resolve(app.file_url(call.args.find("path")->as_string()));
    } else if (c == "http_head") {
      std::string url = call.args.find("url")->as_string();
      const json::Value* range = call.args.find("range");
      std::string extra = range && range->is_string() ? "Range: " + range->as_string() + "\r\n" : "";
      std::thread([reply, url, extra] { reply.resolve(http_get_head(url, extra)); }).detach();
    } else if (c == "window_state") {
      // Read from a worker, as the core's tasks do.
      std::thread([&app, reply] {
        auto s = app.window_state("main");
        if (!s) return reply.resolve(nullptr);
        reply.resolve(json::Object{{"visible", s->visible}, {"focused", s->focused}});
      }).detach();
    } else if (c == "test_report") {
      json::Object report = call.args.is_object() ? call.args.as_object() : json::Object{};
      report.set("native", json::Value(native_checks));
      std::printf("%s\n", json::to_string(json::Value(report)).c_str());
      std::fflush(stdout);
      const json::Value* okv = call.args.find("ok");
      bool native_ok = true;
      for (const auto& [k, v] : native_checks) native_ok = native_ok && v.is_bool() && v.as_bool();
      reply.resolve(nullptr);
      app.exit(okv && okv->is_bool() && okv->as_bool() && native_ok ? 0 : 1);
    } else {
      return false;
    }
    return true;
  });

  if (instance) {
    instance->watch([&app](std::vector<std::string> args, std::string cwd) {
      std::string joined;
      for (auto& a : args) joined += " " + a;
      std::printf("second-instance cwd=%s args=%s\n", cwd.c_str(), joined.c_str());
      std::fflush(stdout);
      if (auto* w = app.window("main")) w->show();
      app.exit(0);
    });
    std::printf("primary\n");
    std::fflush(stdout);
  }
  if (has_flag(argc, argv, "failure-page")) {
    // "Close to tray": a failure page must end the program all the same.
    app.set_close_handler([](shell::Window&) { return true; });
  }
  if (!image.empty()) {
    // As the core does with "close to tray": the main window's close requests
    // hide it instead.
    app.set_close_handler([close_requests](shell::Window& w) {
      if (w.label() != "main") return false;
      ++*close_requests;
      w.hide();
      return true;
    });
  }
  bool check_main = has_flag(argc, argv, "check-main");
  bool automation = has_flag(argc, argv, "automation");
  app.on_ready([&] {
    if (has_flag(argc, argv, "bench")) {
      // On the program's own web context, before its page starts.
      WebKitWebContext* context = app.impl().context;
      webkit_web_context_register_uri_scheme(context, "bare", on_bare, nullptr, nullptr);
      WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
      webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    }
    shell::WindowConfig config = shell::kMainWindow;
    if (!embedded && !automation && !instance)
      config.url = has_flag(argc, argv, "bench")          ? "index.html?bench=1"
                   : has_flag(argc, argv, "crash")        ? "index.html?crash=1"
                   : has_flag(argc, argv, "kill-storm")   ? "index.html?storm=1"
                   : has_flag(argc, argv, "failure-page") ? "index.html?failure=1"
                   : has_flag(argc, argv, "storage") ? "index.html?storage=1"
                                                     : "index.html?run=1";
    auto w = app.build_window(config);
    if (!w) {
      std::cerr << "smoke: " << w.error().to_string() << "\n";
      app.exit(3);
      return;
    }
    g_signal_connect(
        (*w)->view(), "resource-load-started",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer data) {
          std::string uri = webkit_uri_request_get_uri(request);
          constexpr std::string_view kWindowCalls = "ipc://localhost/plugin%3Awindow%7C";
          if (!uri.starts_with(kWindowCalls)) return;
          gchar* name = g_uri_unescape_string(uri.c_str() + std::string_view("ipc://localhost/").size(), nullptr);
          static_cast<std::vector<std::string>*>(data)->push_back(name ? name : "");
          g_free(name);
        }),
        window_calls.get());
    auto state = app.window_state("main");
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW((*w)->gtk_window()), &width, &height);
    native_checks.set("builtHidden", state && !state->visible);
    native_checks.set("undecorated", !gtk_window_get_decorated(GTK_WINDOW((*w)->gtk_window())));
    native_checks.set("defaultSize", width == 1320 && height == 840);
    native_checks.set("secondWindowRefused", !app.build_window(shell::kMainWindow));
    app.manage(std::make_shared<int>(41));
    native_checks.set("managedState", *app.state<int>() == 41 && app.try_state<double>() == nullptr);
    if (check_main) report_main_page(app, **w);
    (*w)->show();
  });
  if (!automation) {
    // Never hang a test run (the benchmark's libraries take longer).
    g_timeout_add_seconds(has_flag(argc, argv, "bench") ? 600 : 90, +[](gpointer d) -> gboolean {
      std::cerr << "smoke: timed out\n";
      static_cast<shell::App*>(d)->exit(2);
      return G_SOURCE_REMOVE;
    }, &app);
  }
  int code = app.run();
  for (auto& [size, g] : talvo::bench::libraries()) {
    g.db.reset();
    std::error_code ec;
    std::filesystem::remove_all(g.folder, ec);
  }
  return code;
}
