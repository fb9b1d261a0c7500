#include "updates/install.hpp"

#include <iostream>
#include <thread>

#include "updates/check.hpp"

namespace talvo::updates {
namespace {

constexpr std::string_view kInstallFailed = "actualizaciones: no se pudo instalar: ";

}  // namespace

Result<void> update_install(const std::shared_ptr<UpdateHost>& host) {
  std::optional<DownloadedUpdate> taken;
  {
    std::lock_guard lock(host->updates().downloaded_mutex);
    taken.swap(host->updates().downloaded);
  }
  if (!taken) return Error(host->translate(host->language(), kNoUpdateKey));

  set_update_state(*host, UpdateInstalling{taken->record.version});
  host->stop_recorder();
  try {
    std::thread(install_update_thread, host, std::move(*taken)).detach();
  } catch (const std::system_error& e) {
    // Without a thread there is nobody to install; start over as after any
    // other failed installation.
    std::cerr << kInstallFailed << e.what() << std::endl;
    host->restart_application();
  }
  return ok();
}

void install_update_thread(const std::shared_ptr<UpdateHost>& host, DownloadedUpdate update) {
  std::this_thread::sleep_for(host->updates().timings.install_delay);
  // The installer is verified again from its file before it starts.
  auto result =
      Updater::install(update.record, std::move(update.installer), [&](int code) { host->exit_process(code); });
  if (result) return;  // only reached when exit_process returns (tests)
  std::cerr << kInstallFailed << result.error().to_string() << std::endl;
  host->restart_application();
}

}  // namespace talvo::updates
