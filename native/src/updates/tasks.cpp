/*
 * Two self-renewing timers drive the automatic updates: each callback takes one turn on the host
 * and then schedules the next, so a wait starts only after the turn has returned. Both chains hold
 * the host through a shared_ptr and have no way to stop. The check turn goes through
 * run_exclusive_check; the install turn first needs a stored download, the setting and an idle
 * user.
 */
#include "updates/tasks.hpp"

#include "updates/check.hpp"
#include "updates/install.hpp"

namespace talvo::updates {
namespace {

void schedule_check(const std::shared_ptr<UpdateHost>& host, std::chrono::nanoseconds delay) {
  host->run_after(delay, [host] {
    auto_check_turn(*host);
    schedule_check(host, host->updates().timings.check_every);
  });
}

void schedule_install(const std::shared_ptr<UpdateHost>& host) {
  host->run_after(host->updates().timings.install_every, [host] {
    auto_install_turn(host);
    schedule_install(host);
  });
}

}  // namespace

void auto_check_turn(UpdateHost& host) {
  if (!host.auto_update()) return;
  // A check the page started is running: this turn is skipped.
  (void)run_exclusive_check(host);
}

void auto_install_turn(const std::shared_ptr<UpdateHost>& host) {
  bool stored = false;
  {
    std::lock_guard lock(host->updates().downloaded_mutex);
    // Only the presence is read here, so the lock is released before the slower idle questions and
    // update_install.
    stored = host->updates().downloaded.has_value();
  }
  if (!stored || !host->auto_update() || !idle_for_install(*host)) return;
  // A failure only means the page took the update meanwhile.
  (void)update_install(host);
}

RecorderActivity recorder_activity(const std::optional<rpc::StateEvent>& state) {
  if (!state) return {};
  return {true, state->session.has_value(), state->game.has_value()};
}

bool idle_for_install(UpdateHost& host) {
  RecorderActivity activity = host.recorder_activity();
  // Without a recorder state the recorder does not hold the installation back; the window and the
  // exports then decide alone.
  bool recorder_busy = activity.has_state && (activity.session || activity.game);
  bool window_in_use = host.main_window_visible();
  if (recorder_busy || window_in_use) return false;
  return !host.has_open_exports();
}

void start_update_tasks(const std::shared_ptr<UpdateHost>& host) {
  schedule_check(host, host->updates().timings.first_check);
  schedule_install(host);
}

}  // namespace talvo::updates
