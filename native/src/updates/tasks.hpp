#pragma once
// The automatic update tasks: a check 30 s after start-up and every four
// hours, and once a minute an attempt to install a downloaded update while the
// user is away from the program. Both follow the autoUpdate setting at every
// turn, and run until the process ends.

#include <memory>
#include <optional>

#include "protocol/rpc/events.hpp"

#include "updates/host.hpp"

namespace talvo::updates {

// Starts both tasks and returns at once. `host` must live as long as the process.
void start_update_tasks(const std::shared_ptr<UpdateHost>& host);

// True when installing now would not disturb the user: the recorder names
// neither a session nor a game, the main window is not visible, and no export
// is being written.
bool idle_for_install(UpdateHost& host);

// What a recorder status snapshot's state says for idle_for_install.
RecorderActivity recorder_activity(const std::optional<rpc::StateEvent>& state);

// One turn of each task (exposed for tests; the tasks call them).
void auto_check_turn(UpdateHost& host);
void auto_install_turn(const std::shared_ptr<UpdateHost>& host);

}  // namespace talvo::updates
