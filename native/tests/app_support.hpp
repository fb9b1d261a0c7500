/*
 * Lets tests drive the core's commands and look at what came out. The fakes record what the core
 * asks of them and return outcomes the test has set. CoreFixture wires them into an Application on
 * a thread pool: call() sends a JSON command through the dispatcher, the command's recorder
 * requests are answered by scripts in FakeRecorder, and its events land in FakeShell. The core may
 * run on pool threads while the test waits on its own, so the fakes guard their shared lists with
 * a mutex and the wait functions sleep on condition variables. Scripts and errors should be set
 * before the call that meets them.
 */
#pragma once
#include "app/coroutine.hpp"
// Fakes of what the application core calls around it (shell, desktop,
// recorder) and a fixture holding a whole AppState on a temporary library, so
// the core's logic runs without a display or a recorder process.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/dispatch.hpp"
#include "app/recorder_host.hpp"
#include "app/recorder_link.hpp"
#include "app/state.hpp"
#include "library_support.hpp"
#include "protocol/json/reader.hpp"
#include "protocol/json/writer.hpp"
#include "settings/app_settings.hpp"

namespace talvo::apptest {

// One event in two forms. The payload is for finding members; the text is made before normalising,
// so it still shows the member order that was sent.
struct Emitted {
  std::string event;
  json::Value payload;  // normalised, for lookups
  std::string text;     // as the pages receive it
};

// The mutex is not recursive, and on_emit runs with it held, so on_emit must not call a method
// that locks it, such as events() or clear().
class FakeShell : public app::ShellServices {
 public:
  void emit(std::string_view event, const json::Value& payload) override {
    std::lock_guard lock(mutex);
    // Normalising works on a copy, because the text and on_emit need the payload as it was given.
    json::Value normal = payload;
    normalize(normal);
    emitted.push_back({std::string(event), std::move(normal), json::to_string(payload)});
    if (on_emit) on_emit(event, payload);
    // Waiters are woken after on_emit has returned, so whatever it did is complete by the time
    // wait_event() returns.
    changed.notify_all();
  }
  // Waits (at most 30 s) until an event of that name satisfies `pred`.
  std::optional<json::Value> wait_event(std::string_view name, const std::function<bool(const json::Value&)>& pred) {
    std::unique_lock lock(mutex);
    std::optional<json::Value> found;
    // The scan starts from the oldest event, so one emitted before the call also counts and the
    // first match wins. Call clear() beforehand when only a later event will do. The predicate
    // runs with the mutex held, and after 30 s without a match the result is empty.
    changed.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& e : emitted)
        if (e.event == name && pred(e.payload)) {
          found = e.payload;
          return true;
        }
      return false;
    });
    return found;
  }
  // Called under the lock for every event, on the emitting thread.
  std::function<void(std::string_view, const json::Value&)> on_emit;
  void allow_directory(const std::filesystem::path& dir) override {
    std::lock_guard lock(mutex);
    allowed.push_back(dir);
  }
  void allow_file(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex);
    allowed_files.push_back(file);
  }
  std::shared_ptr<void> hold_file_scope() override {
    std::lock_guard lock(mutex);
    ++scope_holds;
    // A shared_ptr made from null with a deleter still has a control block, so the deleter runs
    // once, when the last copy goes; copies count as one hold. The deleter uses this and locks the
    // mutex, so the last copy must be dropped while the shell lives and by a thread that does not
    // hold the mutex.
    return std::shared_ptr<void>(nullptr, [this](void*) {
      std::lock_guard lock(mutex);
      --scope_holds;
      changed.notify_all();
    });
  }
  // Waits (at most 30 s) until no hold of the file scope lives.
  bool wait_scope_settled() {
    std::unique_lock lock(mutex);
    // True at once when nothing is held, so it proves something only if the hold was taken before
    // this call. False means the time ran out.
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return scope_holds == 0; });
  }
  int scope_holds = 0;
  bool main_window_active() override { return window_active; }
  void notify(std::string title, std::string body) override {
    std::lock_guard lock(mutex);
    notifications.emplace_back(std::move(title), std::move(body));
  }
  Result<void> build_main_window(bool show) override {
    // Recorded before the error is looked at, so a failed build still shows that it was tried and
    // with which show value.
    window_built = true;
    window_shown_at_start = show;
    if (window_error) return Error(*window_error);
    return ok();
  }
  void show_main_window() override { ++shown; }
  void hide_main_window() override { ++hidden; }
  Result<void> open_path(const std::filesystem::path& p) override {
    opened.push_back(p);
    // One opener_error serves both open_path and reveal_path, and the path is noted before the
    // failure is returned.
    if (opener_error) return *opener_error;
    return ok();
  }
  Result<void> reveal_path(const std::filesystem::path& p) override {
    revealed.push_back(p);
    if (opener_error) return *opener_error;
    return ok();
  }
  Result<void> copy_files(const std::vector<std::string>& paths) override {
    copied = paths;
    return ok();
  }
  Result<void> set_launch_at_startup(bool enabled) override {
    autostart_calls.push_back(enabled);
    if (autostart_error) return Error(*autostart_error);
    return ok();
  }
  // Notes the code and lets the process go on, so a test can check an exit and keep running.
  void exit(int code) override {
    std::lock_guard lock(mutex);
    exit_codes.push_back(code);
    exited.notify_all();
  }
  void show_failure_page(std::string html) override {
    std::lock_guard lock(mutex);
    failure_pages.push_back(std::move(html));
  }

  std::vector<Emitted> events(std::string_view name) {
    std::lock_guard lock(mutex);
    std::vector<Emitted> out;
    for (const auto& e : emitted)
      if (e.event == name) out.push_back(e);
    return out;
  }
  // Drops events, notifications and allowed paths only. Exit codes, opened paths, counters and
  // live scope holds stay, so wait_exit() still returns true for an exit that came before.
  void clear() {
    std::lock_guard lock(mutex);
    emitted.clear();
    notifications.clear();
    allowed.clear();
    allowed_files.clear();
  }
  bool wait_exit() {
    std::unique_lock lock(mutex);
    // The predicate is checked before sleeping, so an exit that came first is not missed.
    return exited.wait_for(lock, std::chrono::seconds(20), [&] { return !exit_codes.empty(); });
  }

  std::mutex mutex;
  std::condition_variable exited, changed;
  std::vector<Emitted> emitted;
  std::vector<std::filesystem::path> allowed, allowed_files;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::filesystem::path> opened, revealed;
  std::vector<std::string> copied;
  std::vector<bool> autostart_calls;
  std::vector<int> exit_codes;
  std::vector<std::string> failure_pages;
  // Empty means success. A value here makes the matching calls fail until the test resets it.
  std::optional<Error> opener_error;
  std::optional<std::string> autostart_error, window_error;
  bool window_built = false, window_shown_at_start = false;
  std::atomic<bool> window_active{false};
  std::atomic<int> shown{0}, hidden{0};
};

class FakeDesktop : public app::DesktopServices {
 public:
  Result<void> build_tray() override {
    if (tray_error) return Error(*tray_error);
    return ok();
  }
  void refresh_tray(const app::RecorderStatusView&) override { ++tray_refreshes; }
  bool show_overlay(const app::OverlayNotice& n) override {
    std::lock_guard lock(mutex);
    // The notice is kept whatever the answer is; overlay_takes set to false tells the caller that
    // the overlay did not take it.
    overlay.push_back(n);
    return overlay_takes;
  }
  void start_update_tasks() override { ++update_tasks; }

  std::mutex mutex;
  std::vector<app::OverlayNotice> overlay;
  std::optional<std::string> tray_error;
  std::atomic<bool> overlay_takes{true};
  std::atomic<int> tray_refreshes{0}, update_tasks{0};
};

struct SentRequest {
  std::string method;
  json::Value params;
};

// Answers each method with a scripted outcome (success null by default).
class FakeRecorder : public app::RecorderLink {
 public:
  // The script is copied under the lock and run after the lock is released. So a script may itself
  // call fail() or answer(), and one that is replaced during the delay still answers the request
  // that picked it.
  asio::awaitable<app::RequestOutcome> request(std::string method, json::Value params) override {
    std::function<app::RequestOutcome(const json::Value&)> script;
    {
      std::lock_guard lock(mutex);
      sent.push_back({method, params});
      if (auto it = scripts.find(method); it != scripts.end()) script = it->second;
    }
    int now_in_flight = ++in_flight;
    int seen = max_in_flight.load();
    // Raises the high-water mark. A failed exchange reloads seen, so the loop ends once this count
    // is stored or another request has stored one at least as high. With a mark of 1 and 2 now in
    // flight, it becomes 2.
    while (now_in_flight > seen && !max_in_flight.compare_exchange_weak(seen, now_in_flight)) {
    }
    // With no delay the request answers without suspending. A delay keeps requests open long
    // enough to overlap, which is what makes max_in_flight worth reading.
    if (delay.count() > 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor, delay);
      co_await timer.async_wait(asio::use_awaitable);
    }
    --in_flight;
    if (script) co_return script(params);
    co_return json::Value(nullptr);
  }
  app::RecorderStatusView status() const override {
    std::lock_guard lock(mutex);
    return current;
  }
  void request_stop() override { ++stops; }

  // Replaces any script the method had, as answer() does, so the last one set wins. It stays in
  // force for later requests until replaced.
  void fail(std::string method, app::FailureKind kind, std::string text = "fallo") {
    std::lock_guard lock(mutex);
    scripts[method] = [kind, text](const json::Value&) {
      return app::RequestOutcome(app::RequestFailure{kind, Error(text)});
    };
  }
  void answer(std::string method, std::function<app::RequestOutcome(const json::Value&)> f) {
    std::lock_guard lock(mutex);
    scripts[method] = std::move(f);
  }
  std::vector<SentRequest> requests(std::string_view method) const {
    std::lock_guard lock(mutex);
    std::vector<SentRequest> out;
    for (const auto& r : sent)
      if (r.method == method) out.push_back(r);
    return out;
  }

  // Mutable because status() and requests() are const and still have to lock.
  mutable std::mutex mutex;
  std::map<std::string, std::function<app::RequestOutcome(const json::Value&)>> scripts;
  std::vector<SentRequest> sent;
  app::RecorderStatusView current = [] {
    app::RecorderStatusView v;
    v.json = json::Object{{"connected", json::Value(false)}};
    return v;
  }();
  std::atomic<int> stops{0};
  std::chrono::milliseconds delay{0};
  std::atomic<int> in_flight{0}, max_in_flight{0};
};

inline std::string text_of(const json::Value& v) { return json::to_string(v); }

// A command's answer: the value normalised for lookups, and the text the
// page receives (members in the order sent).
struct CallReply {
  shell::Reply::Kind kind = shell::Reply::Kind::Json;
  json::Value value;
  std::string error;
  std::string text;
};

// Makes replies comparable whichever way the body answered. A plain value is written to text
// before it is normalised, which keeps the sent order; a body that supplied text has its value
// filled in by parsing that text. Replies of other kinds leave with an empty text.
inline CallReply normalized(shell::Reply r) {
  CallReply out{r.kind, std::move(r.value), std::move(r.error), {}};
  if (out.kind == shell::Reply::Kind::Json) {
    if (r.text.empty()) {
      out.text = json::to_string(out.value);
    } else {
      // A body that wrote its own text: it must read as JSON like any other.
      out.text = std::move(r.text);
      auto parsed = json::parse(out.text);
      EXPECT_TRUE(parsed.ok()) << out.text;
      if (parsed) out.value = std::move(*parsed);
    }
    normalize(out.value);
  }
  return out;
}


// A running core on a temporary data folder: settings with their defaults
// (clip folder inside the temporary folder), a fresh database, fake services.
class CoreFixture : public ::testing::Test {
 protected:
  // The state is filled in before RecorderHost is made, because the host takes its database,
  // settings and manual_session from it. A derived fixture must call this before it touches state.
  void SetUp() override {
    auto opened = db::open_database(temp.path() / "data" / "talvo.db");
    ASSERT_TRUE(opened.ok()) << opened.error().to_string();
    auto s = settings::default_settings();
    s.recorder.clip_folder = temp.path() / "clips";
    state = std::make_shared<app::AppState>();
    state->data_dir = temp.path() / "data";
    state->db = *opened;
    state->settings = std::make_shared<app::SharedSettings>(s);
    state->recorder = recorder;
    state->manual_session = std::make_shared<std::atomic<bool>>(false);
    state->apply_lock = std::make_shared<async::Semaphore>();
    app.manage(state);
    host = std::make_shared<app::RecorderHost>(app, state->db, state->settings, state->manual_session);
  }

  // Blocks until the pool has no work left, so no coroutine still uses the fakes or the state when
  // the members are destroyed.
  void TearDown() override { pool.join(); }

  // Runs a task of the core to its end.
  template <class T>
  T run(asio::awaitable<T> task) {
    // get() blocks the calling thread and rethrows what the task threw. Call it from the test's
    // thread, since a pool thread waiting here would take away one of the two that run the task.
    return asio::co_spawn(pool, std::move(task), asio::use_future).get();
  }

  // Calls a command through the dispatcher and waits for its answer.
  CallReply call(std::string_view command, std::string_view args_json = "{}") {
    auto args = json::parse(args_json);
    EXPECT_TRUE(args.ok());
    shell::Invoke invoke;
    invoke.command = std::string(command);
    invoke.window = "main";
    // Malformed arguments mark the test as failed, and the command still runs with a default
    // value.
    invoke.args = args ? *args : json::Value();
    auto promise = std::make_shared<std::promise<shell::Reply>>();
    auto future = promise->get_future();
    // A std::promise cannot be copied, so the lambda shares it through a pointer. It can be set
    // only once: a second answer to the same command would throw.
    shell::Responder responder([promise](shell::Reply r) { promise->set_value(std::move(r)); });
    bool known = app::handle_invoke(app, bodies, std::move(invoke), responder);
    // No answer is awaited here. The future is left unread and the error reply is built on the
    // spot.
    if (!known) return CallReply{shell::Reply::Kind::Error, {}, app::unknown_command_text(command), {}};
    return normalized(future.get());
  }

  std::string stored_settings_text() {
    auto v = db::get_setting(*state->db, "app");
    // The value is a result around an optional, so a failed read and a setting that was never
    // saved both give an empty string.
    return v && *v ? **v : std::string();
  }

  // Members are built in this order and destroyed in reverse. app takes the shell, the desktop,
  // the pool's executors and scale, so it must come after them. temp comes first so that it goes
  // last, after the state that holds the database.
  libtest::TempFolder temp;
  asio::thread_pool pool{2};
  FakeShell shell;
  FakeDesktop desktop;
  std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
  async::TimeScale scale{0.001};
  app::Application app{shell, desktop, pool.get_executor(), pool.get_executor(), scale};
  std::shared_ptr<app::AppState> state;
  std::shared_ptr<app::RecorderHost> host;
  app::CommandBodies bodies = app::default_bodies();
};

}  // namespace talvo::apptest
