#pragma once
// The shell's insides shared by app.cpp, window.cpp, schemes.cpp and
// builtins.cpp. Not for use outside the shell.

#include <webkit2/webkit2.h>

#include <any>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/app.hpp"
#include "shell/collect_gate.hpp"
#include "shell/file_server.hpp"
#include "shell/page_cache.hpp"
#include "shell/window.hpp"

namespace talvo::shell {

struct App::Impl {
  App* app = nullptr;
  AppOptions options;
  const PageTable* pages = nullptr;
  std::unique_ptr<PageCache> page_cache;
  FileScope scope;
  std::unique_ptr<FileServer> files;
  std::string policy;
  std::string bridge;
  // Carried by every command request of the bridge (see bridge_script.hpp).
  std::string channel_token;
  WebKitWebContext* context = nullptr;
  // The views draw through GL only where a GPU is there to do it.
  bool gl_compositing = true;
  // Whether the pages' Windows faces are installed (shell/fonts.hpp), found
  // out while GTK and the web view start.
  std::shared_future<bool> windows_faces;

  std::mutex queue_mutex;
  std::deque<std::function<void()>> queue;
  bool drain_scheduled = false;

  mutable std::mutex states_mutex;
  std::unordered_map<std::type_index, std::any> states;

  // Main thread only: when the pages' processes collect their garbage. Worth
  // it after 256 KiB given: a list of ~500 clips, or ~300 saved clips' events
  // (a view change of a big library gives megabytes at once).
  CollectGate collect_gate{256u << 10, std::chrono::seconds(3)};

  std::vector<std::function<void()>> ready_hooks;
  std::vector<std::function<void()>> exit_hooks;
  // Main thread only: work waiting for the first page document.
  std::deque<std::function<void()>> first_page_hooks;
  bool first_page_answered = false;
  bool first_page_hooks_scheduled = false;
  std::vector<std::function<void(std::string_view)>> page_end_hooks;
  std::function<PageStoppedTexts()> page_stopped_texts;
  CommandHandler command_handler;
  std::function<bool(Window&)> close_handler;

  // Main thread only.
  std::vector<std::unique_ptr<Window>> windows;
  // Per window label: the page's listener ids and their events. Cleared when
  // the window's page is replaced.
  std::map<std::string, std::map<uint64_t, std::string>, std::less<>> page_listeners;
  std::multimap<std::string, NativeListener, std::less<>> native_listeners;

  mutable std::mutex window_state_mutex;
  std::map<std::string, WindowState, std::less<>> window_states;

  // Set once a failure page is shown: its window, and the exit code that
  // closing it ends the program with.
  std::string failure_window;
  int failure_exit_code = 0;
  int exit_code = 0;
  bool running = false;
  bool exiting = false;

  Window* window_for_view(WebKitWebView* view) const;
  Window* find_window(std::string_view label) const;
  // Main thread: pages of `only` (all windows when empty) and native listeners.
  void deliver_event(std::string_view only, std::string_view event, const json::Value& payload,
                     std::string_view source);
  void update_window_state(const Window& w);
  // Main thread: a page document has been answered; starts the waiting work.
  void page_answered();
  void schedule_first_page_hooks();
  void window_destroyed(Window* w);
  void dispatch(Invoke call, Responder reply);
};

// schemes.cpp
void register_schemes(App::Impl& impl);
// True when the view shows one of our pages (its URI is of our page origin).
bool shows_own_page(WebKitWebView* view);

// builtins.cpp: runs a permitted "plugin:" command.
void run_builtin(App::Impl& impl, Window& caller, Invoke call, Responder reply);

// True for names the event commands accept: letters, digits, "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

}  // namespace talvo::shell
