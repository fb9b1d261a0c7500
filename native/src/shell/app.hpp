#pragma once
// The application shell: the GTK main loop, the windows and their web views,
// the schemes that serve our pages and commands, events to the pages, the
// local-file scope and the typed managed states.
//
// Thread rules: create, run and every method marked "main thread" on the
// thread that called create(). Methods marked "any thread" may be called from
// workers; they post to the main loop when they need GTK. The App must outlive
// every thread that uses it (it lives for the whole process).
//
// Typical start-up:
//
//   auto claim = claim_single_instance(...);          // single_instance.hpp
//   if (claim && !*claim) return 0;                   // handed to the first instance
//   auto app = App::create({});
//   app->manage(std::make_shared<EditorState>());
//   app->set_command_handler(handle_invoke);          // invoke.hpp
//   app->set_close_handler([](Window& w) { return w.label() == "main" && close_to_tray(); });
//   app->on_ready([&] { setup(*app); app->build_window(kMainWindow); });
//   return app->run();

#include <any>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "protocol/json/value.hpp"
#include "shell/config.hpp"
#include "shell/invoke.hpp"
#include "shell/pages.hpp"
#include "shell/scope.hpp"
#include "util/error.hpp"

namespace talvo::platform {
class Dialogs;
class Notifier;
}  // namespace talvo::platform

namespace talvo::shell {

class Window;

struct WindowState {
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
};

// What a window says in its page's place once it stopped bringing back a
// page that kept ending, and the label of its button that tries again.
struct PageStoppedTexts {
  std::string message;
  std::string retry;
};

struct AppOptions {
  // The pages to serve; embedded_pages() when null.
  const PageTable* pages = nullptr;
  // Accept WebKitWebDriver sessions: views are built controlled by automation
  // and a session's new-view request gets the main window's view.
  bool automation = false;
  // Ask to exit (code 0) once the last window is gone.
  bool exit_when_last_window_closes = true;
  // Platform services for the built-in commands; the system ones when null.
  std::shared_ptr<platform::Dialogs> dialogs;
  std::shared_ptr<platform::Notifier> notifier;
};

class App {
 public:
  // Main thread. Initialises GTK (fails without a display), starts the
  // loopback file server and registers the schemes. No window yet.
  static Result<std::unique_ptr<App>> create(AppOptions options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Main thread. Runs the loop until exit(); returns the exit code.
  int run();
  // Any thread. Calls the exit-requested hooks on the main thread, then ends run() with `code`.
  void exit(int code);
  // Main thread, before run(): called in order when the loop has started.
  void on_ready(std::function<void()> fn);
  // Main thread: called on the main thread when an exit is about to happen.
  void on_exit_requested(std::function<void()> fn);
  // Main thread: called with a window's label when its page's process has
  // ended, before the page is loaded again.
  void on_page_ended(std::function<void(std::string_view label)> fn);
  // Main thread: the texts a window shows when it stops bringing its page
  // back, asked each time (so they follow the user's language); Spanish
  // texts of the shell's own without it.
  void set_page_stopped_texts(std::function<PageStoppedTexts()> fn);
  // Any thread: runs fn on the main thread, in posting order.
  void post(std::function<void()> fn);
  // Main thread. Work the first paint does not need: runs on the main thread
  // once the first page document of any window has been answered (or, when
  // no page asks for one, a few seconds after the loop started), each fn in a
  // turn of the loop of its own, in the order given, after the work the loop
  // already has waiting.
  void after_first_page(std::function<void()> fn);

  // --- managed states: one value per type, set once ---------------------
  // Any thread. Managing a type twice is a programming error: the program stops.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    if (!manage_any(typeid(T), std::move(value))) fatal(std::string("state managed twice: ") + typeid(T).name());
  }
  // Any thread. Null when the type is not managed.
  template <class T>
  std::shared_ptr<T> try_state() const {
    auto p = find_any(typeid(T));
    return p ? std::any_cast<std::shared_ptr<T>>(*p) : nullptr;
  }
  // Any thread. A missing state is a programming error: the program stops.
  template <class T>
  std::shared_ptr<T> state() const {
    auto s = try_state<T>();
    if (!s) fatal(std::string("state not managed: ") + typeid(T).name());
    return s;
  }

  // --- commands and events ---------------------------------------------
  // Main thread. The handler of the application's own commands (invoke.hpp).
  void set_command_handler(CommandHandler handler);
  // Any thread. Sends the event to every listener of every window and to the
  // native listeners, in emission order.
  void emit(std::string_view event, const json::Value& payload);
  // Any thread. Only to the pages of the window labelled `window`.
  void emit_to(std::string_view window, std::string_view event, const json::Value& payload);
  // Main thread. Native listener for events emitted by pages or by emit();
  // `source` is the emitting window's label (empty for native emits).
  using NativeListener = std::function<void(const json::Value& payload, std::string_view source)>;
  void listen(std::string_view event, NativeListener fn);

  // --- windows -----------------------------------------------------------
  // Main thread. Builds a window from its configuration (hidden unless the
  // configuration says visible). A label already in use is an error.
  Result<Window*> build_window(const WindowConfig& config);
  // Main thread. Null when no such window.
  Window* window(std::string_view label);
  // Main thread. Decides a close request (the user's or a page's): return
  // true to keep the window open. Without a handler every close proceeds.
  void set_close_handler(std::function<bool(Window&)> handler);
  // Any thread. The last known state of a window, none when it does not exist.
  std::optional<WindowState> window_state(std::string_view label) const;
  // Main thread. For a failure that leaves the program unable to show its
  // pages: `html`, a whole document made by the program (no script runs in
  // it), replaces the page of the main window (built from `config` when there
  // is none yet), which gets the desktop's own frame and is shown. Closing it
  // ends the program with `exit_code`, whatever the close handler would say.
  void show_failure_page(const WindowConfig& config, std::string_view html, int exit_code);

  // --- local files ---------------------------------------------------------
  // Any thread. The scope the pages' file URLs are checked against.
  FileScope& file_scope();
  // Any thread. The URL under which the pages load a local file (what the
  // bridge's convertFileSrc gives for the same path).
  std::string file_url(const std::filesystem::path& path) const;
  // The file server's origin ("http://127.0.0.1:<port>").
  std::string files_origin() const;

  // The services the built-in commands use.
  platform::Dialogs& dialogs();
  platform::Notifier& notifier();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  App();
  bool manage_any(std::type_index type, std::any value);
  const std::any* find_any(std::type_index type) const;
  [[noreturn]] static void fatal(const std::string& message) {
    std::cerr << "shell: " << message << "\n";
    std::abort();
  }
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::shell
