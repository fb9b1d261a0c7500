/*
 * Runs one update check from the feed query to a downloaded installer, announcing each stage to
 * the pages. update_check goes through run_exclusive_check, whose `busy` flag admits one caller at
 * a time, and that calls check_and_download. Every stage passes through set_update_state, which
 * stores the state and then emits it; the finished installer is kept in the host's Updates record,
 * where the next check finds it.
 */
#include "updates/check.hpp"

#include <iostream>

namespace talvo::updates {
namespace {

constexpr std::string_view kDiagnosticPrefix = "actualizaciones: ";
constexpr std::string_view kStateEvent = "update://state";

// Announces download progress at most once per throttle period.
struct ProgressTracker {
  UpdateHost& host;
  std::string version;
  std::chrono::steady_clock::time_point last_report;
  std::uint64_t received = 0;

  // Runs for each downloaded chunk. The bytes are counted even when the throttle drops the report,
  // so the next report is still exact.
  void on_chunk(std::size_t length, std::optional<std::uint64_t> total) {
    received += length;
    auto now = host.now();
    if (now - last_report < host.updates().timings.progress_every) return;
    last_report = now;
    // 50 of 200 bytes gives 0.25; an unknown total gives -1, and the max keeps a total of zero
    // from dividing by zero.
    double progress = total ? static_cast<double>(received) / static_cast<double>(std::max<std::uint64_t>(*total, 1))
                            : -1.0;
    set_update_state(host, UpdateDownloading{version, progress});
  }
};

}  // namespace

void set_update_state(UpdateHost& host, UpdateState state) {
  // Built before the move below empties `state`.
  json::Value payload = to_value(state);
  {
    std::lock_guard lock(host.updates().state_mutex);
    host.updates().state = std::move(state);
  }
  // Emitted after state_mutex is released, so a slow or re-entrant emit does not hold it.
  host.emit(kStateEvent, payload);
}

UpdateState update_state(UpdateHost& host) { return host.updates().current(); }

Result<UpdateState> check_and_download(UpdateHost& host) {
  Updates& updates = host.updates();
  {
    std::unique_lock lock(updates.downloaded_mutex);
    // An installer already held answers at once, without asking the feed again.
    if (updates.downloaded) {
      UpdateReady ready{updates.downloaded->record.version, updates.downloaded->record.notes};
      set_update_state(host, ready);
      return UpdateState(std::move(ready));
    }
  }
  set_update_state(host, UpdateChecking{});

  auto updater = Updater::build(host.updater_config());
  // Failures return with the last announced state still standing; run_exclusive_check replaces it
  // with the error.
  if (!updater) return std::move(updater).error();
  auto offered = updater->query();
  if (!offered) return std::move(offered).error();
  if (!*offered) {
    set_update_state(host, UpdateUpToDate{});
    return UpdateState(UpdateUpToDate{});
  }
  UpdateRecord record = std::move(**offered);

  set_update_state(host, UpdateDownloading{record.version, 0.0});
  // The clock starts at the 0.0 report above, so the first chunks stay silent until one period has
  // passed.
  ProgressTracker tracker{host, record.version, host.now(), 0};
  auto installer = Updater::download(
      record, [&](std::size_t length, std::optional<std::uint64_t> total) { tracker.on_chunk(length, total); }, {});
  if (!installer) return std::move(installer).error();

  // Copied out before the record is moved into `downloaded`.
  UpdateReady ready{record.version, record.notes};
  {
    std::lock_guard lock(updates.downloaded_mutex);
    updates.downloaded = DownloadedUpdate{std::move(record), std::move(*installer)};
  }
  set_update_state(host, ready);
  return UpdateState(std::move(ready));
}

std::optional<UpdateState> run_exclusive_check(UpdateHost& host) {
  Updates& updates = host.updates();
  // exchange tests and sets in one step, so of two simultaneous callers only one goes on.
  if (updates.busy.exchange(true)) return std::nullopt;
  auto result = check_and_download(host);
  updates.busy.store(false);
  if (result) return std::move(*result);
  // The page gets the failure's own text; the diagnostic line keeps its
  // causes too, for whoever reads the program's output.
  std::cerr << kDiagnosticPrefix << result.error().to_string() << std::endl;
  UpdateState failed = UpdateFailed{result.error().message()};
  set_update_state(host, failed);
  return failed;
}

UpdateState update_check(UpdateHost& host) {
  if (auto state = run_exclusive_check(host)) return std::move(*state);
  return host.updates().current();
}

}  // namespace talvo::updates
