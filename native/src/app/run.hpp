#pragma once
// The program: one running instance per user, the desktop shell, the async
// runtime and the blocking pool, the core's handlers, then the event loop.

namespace talvo::app {

// Builds and runs the application; returns the process's exit code (0 after
// a quit, or when a later launch handed its arguments to the running one).
int run(int argc, char** argv);

}  // namespace talvo::app
