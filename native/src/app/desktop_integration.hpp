#pragma once
// The desktop integration on the real shell: the tray, the in-game overlay
// and the updater, each given what it needs of the application through its
// host interface, and the core's DesktopServices over them.
//
// Thread rules: build on the main thread; it must outlive the event loop
// (the tray's menu, the overlay's timers and the update tasks keep it).

#include <memory>

#include <asio/any_io_executor.hpp>

#include "app/dispatch.hpp"
#include "app/services.hpp"

namespace talvo::shell {
class App;
}

namespace talvo::app {

class Application;

class DesktopIntegration final : public DesktopServices {
 public:
  DesktopIntegration(Application& core, shell::App& shell);
  ~DesktopIntegration() override;

  Result<void> build_tray() override;
  void refresh_tray(const RecorderStatusView& status) override;
  bool show_overlay(const OverlayNotice& notice) override;
  void start_update_tasks() override;

  // The bodies of overlay_preview, update_state, update_check and update_install.
  void add_commands(CommandBodies& bodies);

  // True when the updater asked to start the program again once the loop ends.
  bool restart_requested() const;

  struct Hosts;

 private:
  std::shared_ptr<Hosts> hosts_;
};

}  // namespace talvo::app
