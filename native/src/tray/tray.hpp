#pragma once
// The tray icon and its nine-entry menu: built once at start-up, re-labelled
// at every recorder status change and language change.

#include <memory>

#include "tray/backend.hpp"
#include "tray/host.hpp"
#include "util/error.hpp"

namespace talvo::tray {

// The handles of the entries that change at run time (status, toggle,
// session), kept as managed state once the tray is built.
class TrayItems {
 public:
  explicit TrayItems(std::shared_ptr<TrayBackend> backend) : backend_(std::move(backend)) {}
  // Main thread.
  TrayBackend& backend() { return *backend_; }

 private:
  std::shared_ptr<TrayBackend> backend_;
};

// Main thread, once, during start-up. `host` must live as long as the process
// (the menu's handlers keep it). Fails when the icon image does not
// decode or the tray cannot be created.
Result<void> build_tray(TrayHost& host, std::shared_ptr<TrayBackend> backend);

// Any thread. Re-labels every entry and the tooltip in the current language
// (the status line, pause/resume and session entries from the status); the
// GTK side runs on the main thread, in call order. A no-op before the tray is
// built; never fails.
void refresh_tray(TrayHost& host, const TrayStatus& status);

}  // namespace talvo::tray
