/*
 * Carries out the ways the program ends and answers its window events. A quit tells the recorder
 * to stop, then a task on the runtime waits out a delay and has the shell exit, so the caller is
 * not held up. At shutdown stop_recorder_link must precede finish_recorder_host, which completes
 * what the link handed over.
 */
#include "app/lifecycle.hpp"
#include "app/coroutine.hpp"

#include <iostream>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "app/application.hpp"
#include "app/recorder_host.hpp"
#include "app/state.hpp"
#include "app/texts.hpp"

namespace talvo::app {

void request_quit(Application& app) {
  auto state = app.state();
  // Read before the stop flag is set: the recorder ends its session on stopping.
  bool session_active = state->recorder->status().has_session;
  state->recorder->request_stop();
  asio::co_spawn(app.runtime(), exit_after_delay(app, session_active), asio::detached);
}

asio::awaitable<void> exit_after_delay(Application& app, bool session_active) {
  asio::steady_timer timer(app.runtime());
  timer.expires_after(app.time_scale().real(quit_delay(session_active)));
  // Redirecting the error into ec keeps an aborted wait from throwing, so the exit below still
  // follows.
  std::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  app.shell().exit(0);
}

void on_run_event(Application& app) {
  if (auto state = app.try_state()) state->recorder->request_stop();
}

void stop_recorder_link(Application& app, std::chrono::milliseconds limit) {
  auto state = app.try_state();
  if (!state) return;
  state->recorder->request_stop();
  // The steady clock keeps the limit unaffected by changes to the system time. Running out of time
  // is not reported to the caller.
  auto until = std::chrono::steady_clock::now() + limit;
  while (!state->recorder->stopped() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void finish_recorder_host(Application& app, std::chrono::milliseconds limit) {
  auto state = app.try_state();
  if (!state || !state->recorder_host) return;
  if (!state->recorder_host->finish(limit)) std::cerr << text::kHostNotFinished << "\n";
}

bool on_window_event(Application& app, std::string_view window) {
  // False lets the close go ahead, as it does for other windows and before the state exists.
  if (window != "main") return false;
  auto state = app.try_state();
  if (!state || !state->current_settings().close_to_tray) return false;
  app.shell().hide_main_window();
  return true;
}

void on_second_instance(Application& app, const std::vector<std::string>&, const std::string&) {
  app.shell().show_main_window();
}

}  // namespace talvo::app
