/*
 * Connects the application core to the tray, the overlay and the updater, which reach the program
 * through host interfaces. Hosts implements those interfaces with three adapters that work on the
 * same core and shell, and DesktopIntegration forwards its calls to them. Recorder requests and
 * delays run on the core's executors, while notifications and quitting are posted to the shell's
 * main thread. Command bodies and update tasks share ownership of Hosts, so it can outlive the
 * DesktopIntegration object; the core and the shell are only referenced and must outlive both.
 */
#include "app/desktop_integration.hpp"
#include "app/coroutine.hpp"

#include <cstdlib>
#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "app/application.hpp"
#include "app/lifecycle.hpp"
#include "app/state.hpp"
#include "editor/editor_state.hpp"
#include "i18n/translate.hpp"
#include "overlay/overlay.hpp"
#include "overlay/window.hpp"
#include "platform/notifications.hpp"
#include "platform/opener.hpp"
#include "settings/accent.hpp"
#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/window.hpp"
#include "tray/backend.hpp"
#include "tray/status.hpp"
#include "tray/tray.hpp"
#include "updates/commands.hpp"
#include "updates/config.hpp"
#include "updates/tasks.hpp"
#include "util/version.hpp"

namespace talvo::app {
namespace {

std::string translated(std::string_view language, std::string_view key) {
  return std::string(i18n::translate(language, key));
}

// An empty optional means success on both sides. Remote and Other share the general kind, and the
// error text is kept in either case: a Timeout becomes the tray's Timeout plus its text.
tray::ActionResult action_result(const std::optional<RequestFailure>& failure) {
  if (!failure) return std::nullopt;
  tray::FailureKind kind = tray::FailureKind::Other;
  switch (failure->kind) {
    case FailureKind::NotRunning: kind = tray::FailureKind::NotRunning; break;
    case FailureKind::Restarting: kind = tray::FailureKind::Restarting; break;
    case FailureKind::Disconnected: kind = tray::FailureKind::Disconnected; break;
    case FailureKind::Timeout: kind = tray::FailureKind::Timeout; break;
    case FailureKind::Remote:
    case FailureKind::Other: break;
  }
  return tray::ActionFailure{kind, failure->error.to_string()};
}

// Runs fn once after the delay: the timer waits on the runtime, fn runs on `where`.
void run_after(const asio::any_io_executor& runtime, const asio::any_io_executor& where,
               std::chrono::nanoseconds delay, std::function<void()> fn) {
  // The handler owns the timer. As a plain local it would be destroyed on return, which cancels
  // the wait and fires the handler early.
  auto timer = std::make_shared<asio::steady_timer>(runtime, delay);
  timer->async_wait([timer, where, fn = std::move(fn)](const std::error_code&) mutable {
    asio::post(where, std::move(fn));
  });
}

}  // namespace

// What the three parts need of the application, in one place.
struct DesktopIntegration::Hosts {
  Hosts(Application& c, shell::App& s) : core(c), shell(s) {}
  Application& core;
  shell::App& shell;

  // Empty means the shell has no state for the main window, which is not the same as hidden; the
  // overlay is given that difference, the updater reads it as hidden.
  std::optional<bool> window_visible() {
    auto st = shell.window_state(shell::kMainWindow.label);
    if (!st) return std::nullopt;
    return st->visible;
  }
  std::optional<bool> window_focused() {
    auto st = shell.window_state(shell::kMainWindow.label);
    if (!st) return std::nullopt;
    return st->focused;
  }

  // Answers the tray from live state: settings and status are read anew on each call, so nothing
  // here has to be updated when they change. Recorder requests return without waiting and report
  // through done from the runtime, not from the thread that asked.
  class Tray final : public tray::TrayHost {
   public:
    explicit Tray(Hosts& h) : h_(h), opener_(platform::make_system_opener()) {}
    std::string language() override { return h_.core.state()->language(); }
    bool recording_enabled() override { return h_.core.state()->current_settings().recorder.recording_enabled; }
    std::string clip_folder() override { return h_.core.state()->current_settings().recorder.clip_folder.string(); }
    std::string translate(std::string_view language, std::string_view key) override {
      return translated(language, key);
    }
    tray::TrayStatus recorder_status() override {
      auto v = h_.core.state()->recorder->status();
      return tray::tray_status(v.connected, v.report);
    }
    void set_recording(bool enabled, tray::ActionDone done) override {
      Application& core = h_.core;
      // The app:: is needed: the member of the same name hides the free function inside this
      // class.
      asio::co_spawn(core.runtime(), app::set_recording(core, enabled),
                     [done](std::exception_ptr, std::optional<RequestFailure> f) { done(action_result(f)); });
    }
    void set_session(bool active, tray::ActionDone done) override {
      Application& core = h_.core;
      asio::co_spawn(core.runtime(), app::set_session(core, active),
                     [done](std::exception_ptr, std::optional<RequestFailure> f) { done(action_result(f)); });
    }
    void request_recorder(std::string method, json::Value params, tray::ActionDone done) override {
      auto link = h_.core.state()->recorder;
      asio::co_spawn(h_.core.runtime(), link->request(std::move(method), std::move(params)),
                     [done](std::exception_ptr, RequestOutcome outcome) {
                       if (outcome) return done(std::nullopt);
                       done(action_result(outcome.failure()));
                     });
    }
    void request_quit() override {
      Application& core = h_.core;
      h_.shell.post([&core] { app::request_quit(core); });
    }
    bool main_window_exists() override { return h_.shell.window(shell::kMainWindow.label) != nullptr; }
    bool main_window_unminimize() override { return with_window([](shell::Window& w) { w.unminimize(); }); }
    bool main_window_show() override { return with_window([](shell::Window& w) { w.show(); }); }
    bool main_window_focus() override { return with_window([](shell::Window& w) { w.focus(); }); }
    void open_path(const std::string& path) override { (void)opener_->open_path(path); }
    void notify(std::string_view title, std::string_view body) override {
      if (!session_bus_reachable()) return;
      // The views may be gone when the main thread gets to the job, so it carries its own strings.
      h_.shell.post([this, t = std::string(title), b = std::string(body)] { h_.shell.notifier().show(t, b); });
    }
    void post_to_main(std::function<void()> fn) override { h_.shell.post(std::move(fn)); }
    // The mutex covers only the pointer. A caller gets its own share, so a set replaced by
    // store_tray_items stays alive until that caller lets go.
    std::shared_ptr<tray::TrayItems> tray_items() override {
      std::lock_guard lock(mutex_);
      return items_;
    }
    void store_tray_items(std::shared_ptr<tray::TrayItems> items) override {
      std::lock_guard lock(mutex_);
      items_ = std::move(items);
    }

   private:
    // The window is looked up for each call and the pointer is not kept, since the window may be
    // gone by the next one. False means there is no main window; true says only that f was called.
    template <class F>
    bool with_window(F f) {
      shell::Window* w = h_.shell.window(shell::kMainWindow.label);
      if (!w) return false;
      f(*w);
      return true;
    }
    Hosts& h_;
    std::unique_ptr<platform::Opener> opener_;
    std::mutex mutex_;
    std::shared_ptr<tray::TrayItems> items_;
  };

  class Overlay final : public overlay::OverlayHost {
   public:
    Overlay(Hosts& h) : h_(h), window_(overlay::make_shell_overlay_window(h.shell)) {}
    overlay::OverlayState& overlay_state() override { return state_; }
    overlay::OverlayWindow& overlay_window() override { return *window_; }
    overlay::OverlaySettings settings() override {
      auto s = h_.core.state()->current_settings();
      return {s.language, s.overlay_corner, s.accent};
    }
    std::string translate(std::string_view language, std::string_view key) override {
      return translated(language, key);
    }
    std::string accent_color(std::string_view accent) override { return std::string(settings::accent_color(accent)); }
    std::optional<bool> main_window_visible() override { return h_.window_visible(); }
    std::optional<bool> main_window_focused() override { return h_.window_focused(); }
    void run_after(std::chrono::nanoseconds delay, std::function<void()> fn) override {
      // The callback runs on the runtime itself, so it should be short and must not block.
      app::run_after(h_.core.runtime(), h_.core.runtime(), delay, std::move(fn));
    }
    void post_to_main(std::function<void()> fn) override { h_.shell.post(std::move(fn)); }

   private:
    Hosts& h_;
    overlay::OverlayState state_;
    std::shared_ptr<overlay::OverlayWindow> window_;
  };

  class Updater final : public updates::UpdateHost {
   public:
    explicit Updater(Hosts& h) : h_(h) {}
    updates::Updates& updates() override { return updates_; }
    updates::UpdaterConfig updater_config() override { return updates::embedded_updater_config(app_version()); }
    bool auto_update() override { return h_.core.state()->current_settings().auto_update; }
    std::string language() override { return h_.core.state()->language(); }
    std::string translate(std::string_view language, std::string_view key) override {
      return translated(language, key);
    }
    void emit(std::string_view event, const json::Value& payload) override { h_.shell.emit(event, payload); }
    updates::RecorderActivity recorder_activity() override {
      return updates::recorder_activity(h_.core.state()->recorder->status().report);
    }
    bool main_window_visible() override { return h_.window_visible().value_or(false); }
    bool has_open_exports() override {
      // The editor state may not exist, which counts as no open exports.
      auto editor = h_.shell.try_state<editor::EditorState>();
      return editor && editor->has_open_exports();
    }
    void stop_recorder() override { h_.core.state()->recorder->request_stop(); }
    void restart_application() override {
      // Set before exit, so that restart_requested already answers true when the shell winds down.
      restart = true;
      h_.shell.exit(0);
    }
    // Ends the process on the spot: _Exit runs no destructors of static objects and no atexit
    // handlers.
    void exit_process(int code) override { std::_Exit(code); }
    void run_after(std::chrono::nanoseconds delay, std::function<void()> fn) override {
      // Unlike the overlay's version, the callback goes to the blocking pool, since update work
      // can wait on the network and would hold up a runtime worker.
      app::run_after(h_.core.runtime(), h_.core.blocking(), delay, std::move(fn));
    }
    // Atomic so that the updater can set it on one thread while restart_requested reads it on
    // another.
    std::atomic<bool> restart{false};

   private:
    Hosts& h_;
    updates::Updates updates_;
  };

  // core and shell are declared first and so are bound before these initializers hand out *this.
  Tray tray{*this};
  // Null until the DesktopIntegration constructor fills it; show_overlay and overlay_preview
  // dereference it without a test.
  std::unique_ptr<Overlay> overlay;
  std::shared_ptr<Updater> updater = std::make_shared<Updater>(*this);
};

DesktopIntegration::DesktopIntegration(Application& core, shell::App& shell)
    : hosts_(std::make_shared<Hosts>(core, shell)) {
  hosts_->overlay = std::make_unique<Hosts::Overlay>(*hosts_);
}

// Drops only this object's share of Hosts; command bodies and update tasks may hold others.
DesktopIntegration::~DesktopIntegration() = default;

Result<void> DesktopIntegration::build_tray() {
  // No bus, no tray host: the program goes on without a tray.
  if (!session_bus_reachable()) return ok();
  return tray::build_tray(hosts_->tray, tray::make_indicator_backend());
}

// Uses the same tray_status conversion as Tray::recorder_status, so a pushed status and one the
// tray asks for look alike.
void DesktopIntegration::refresh_tray(const RecorderStatusView& status) {
  tray::refresh_tray(hosts_->tray, tray::tray_status(status.connected, status.report));
}

bool DesktopIntegration::show_overlay(const OverlayNotice& n) {
  return overlay::show_overlay(*hosts_->overlay, overlay::OverlayToast{n.kind, n.title, n.detail, n.corner, n.accent});
}

// The pointer made here leads to the updater but counts as a share of Hosts. A share of the
// updater alone would not do, because its h_ refers back into Hosts.
void DesktopIntegration::start_update_tasks() {
  // The update tasks keep their host for the life of the process.
  std::shared_ptr<updates::UpdateHost> host(hosts_, hosts_->updater.get());
  updates::start_update_tasks(host);
}

bool DesktopIntegration::restart_requested() const { return hosts_->updater->restart.load(); }

void DesktopIntegration::add_commands(CommandBodies& bodies) {
  // The bodies capture this copy and not the object itself, so they stay usable after
  // DesktopIntegration is destroyed.
  auto hosts = hosts_;
  // A lambda coroutine reads its captures from the lambda object, so the entry in bodies.task must
  // stay in place while a preview or a check is running.
  bodies.task["overlay_preview"] = [hosts](Application&, CommandCall) -> asio::awaitable<Answer> {
    overlay::overlay_preview(*hosts->overlay);
    co_return json::Value(nullptr);
  };
  bodies.main["update_state"] = [hosts](Application&, const CommandCall&) -> Answer {
    return updates::update_state_command(*hosts->updater);
  };
  bodies.task["update_check"] = [hosts](Application& core, CommandCall) -> asio::awaitable<Answer> {
    // The check blocks on the network: it runs on the blocking pool, and this
    // task resumes on its own executor when it is done. (Awaiting a plain
    // post to the pool would resume right back on the runtime's worker.)
    auto updater = hosts->updater;
    auto check = [updater]() -> asio::awaitable<json::Value> { co_return updates::update_check_command(*updater); };
    auto result = co_await asio::co_spawn(core.blocking(), check, asio::use_awaitable);
    co_return std::move(result);
  };
  bodies.main["update_install"] = [hosts](Application&, const CommandCall&) -> Answer {
    // Shares Hosts as start_update_tasks does, so work that keeps the host beyond this answer can
    // still use it.
    std::shared_ptr<updates::UpdateHost> host(hosts, hosts->updater.get());
    auto r = updates::update_install_command(host);
    if (!r) return Error(r.error().to_string());
    return std::move(*r);
  };
}

}  // namespace talvo::app
