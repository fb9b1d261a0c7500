#pragma once
// One update check: ask the feed, download a newer installer with progress,
// keep it verified in a private file for installation.

#include "updates/host.hpp"
#include "updates/state.hpp"
#include "util/error.hpp"

namespace talvo::updates {

// Stores the new state and announces it as "update://state". Any thread.
void set_update_state(UpdateHost& host, UpdateState state);

// The command "update_state": the current state. Never fails.
UpdateState update_state(UpdateHost& host);

// Gives "ready" or "upToDate", moving the state on the way; never sets "error"
// (its callers do). Blocks on the network: not on the main thread.
Result<UpdateState> check_and_download(UpdateHost& host);

// The command "update_check": runs a check unless one is running (then it
// answers the current state); a failure is answered as the "error" state.
// Blocks on the network: not on the main thread.
UpdateState update_check(UpdateHost& host);

// Runs one check for whoever holds `busy` and reports a failure; used by the
// command and the automatic task. Gives none when a check was already running.
std::optional<UpdateState> run_exclusive_check(UpdateHost& host);

}  // namespace talvo::updates
