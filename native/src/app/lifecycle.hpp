#pragma once
// The application's window and process events: the main window's close
// button, a second launch, and the two ways out (the user's quit, which gives
// the recorder time to stop, and the shell's own exit request).

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

namespace talvo::app {

class Application;

// How long the process lives after a quit: long enough for the recorder to
// close a session's file, shorter when no session runs.
inline constexpr std::chrono::milliseconds kQuitDelayWithSession{2500};
inline constexpr std::chrono::milliseconds kQuitDelayIdle{800};

constexpr std::chrono::milliseconds quit_delay(bool session_active) {
  return session_active ? kQuitDelayWithSession : kQuitDelayIdle;
}

// Main thread. Tells the recorder to stop and ends the process with code 0
// after the delay (on a task; returns at once).
void request_quit(Application& app);

// The task request_quit starts.
asio::awaitable<void> exit_after_delay(Application& app, bool session_active);

// Main thread. The shell's run event; it delivers only the request to exit:
// tell the recorder to stop and wait for nothing, never holding the exit back.
void on_run_event(Application& app);

// Any thread but the runtime's. Asks the recorder link to stop and waits, at
// most `limit`, until it has ended (its recorder told to shut down, given its
// grace time, then ended), so nothing of the link outlives the program.
void stop_recorder_link(Application& app, std::chrono::milliseconds limit);

// Any thread but the runtime's and the blocking pool's; after
// stop_recorder_link. Lets the recorder host finish what the link handed it
// (what the library has not taken is kept for the next start), waiting at
// most `limit`, so that no clip the recorder reported is lost to the quit.
void finish_recorder_host(Application& app, std::chrono::milliseconds limit);

// Main thread. The window events the shell delivers are close requests: true
// keeps the window (hidden, when it is the main window and the settings close
// to the tray).
bool on_window_event(Application& app, std::string_view window);

// Main thread. The program was launched again: bring the main window up. The
// new launch's arguments and folder are not looked at.
void on_second_instance(Application& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace talvo::app
