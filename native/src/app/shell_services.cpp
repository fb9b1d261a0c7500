/*
 * Carries out the core's shell requests by passing them to the shell app, the system opener, the
 * clipboard or the login-start helper. Notifications, bringing up the main window and the failure
 * page are posted to the app as tasks; the other calls run at once on the caller's thread. Posted
 * tasks capture this object, so it must still exist when they run.
 */
#include "app/shell_services.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/texts.hpp"
#include "platform/autostart.hpp"
#include "platform/clipboard.hpp"
#include "platform/notifications.hpp"
#include "platform/opener.hpp"
#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/window.hpp"

namespace talvo::app {

// A set bus address is taken at its word, without trying it. Otherwise a socket must exist at the
// default place: XDG_RUNTIME_DIR=/run/user/1000 leads to /run/user/1000/bus. An empty variable
// counts as unset.
bool session_bus_reachable() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

DesktopShell::DesktopShell(shell::App& app)
    : app_(app), opener_(platform::make_system_opener()), clipboard_(platform::make_system_clipboard()) {}

// Defined here because the header only forward-declares Opener and Clipboard, and unique_ptr needs
// the complete types to delete them.
DesktopShell::~DesktopShell() = default;

void DesktopShell::emit(std::string_view event, const json::Value& payload) { app_.emit(event, payload); }

void DesktopShell::allow_directory(const std::filesystem::path& dir) {
  // A relative path is dropped silently, and the scope's own result is discarded, so callers learn
  // of neither.
  if (dir.is_absolute()) (void)app_.file_scope().allow_directory(dir);
}

void DesktopShell::allow_file(const std::filesystem::path& file) {
  if (file.is_absolute()) (void)app_.file_scope().allow_file(file);
}

std::shared_ptr<void> DesktopShell::hold_file_scope() { return app_.file_scope().hold(); }

bool DesktopShell::main_window_active() {
  // No window state gives false, as does a window that is visible but not focused.
  auto state = app_.window_state(shell::kMainWindow.label);
  return state && state->visible && state->focused;
}

void DesktopShell::notify(std::string title, std::string body) {
  if (!session_bus_reachable()) return;
  app_.post([this, title = std::move(title), body = std::move(body)] { app_.notifier().show(title, body); });
}

Result<void> DesktopShell::build_main_window(bool show) {
  auto window = app_.build_window(shell::kMainWindow);
  if (!window) return std::move(window).error();
  if (show) (*window)->show();
  return ok();
}

void DesktopShell::show_main_window() {
  app_.post([this] {
    // Looked up inside the task, since the window may have gone between the post and its run.
    shell::Window* w = app_.window(shell::kMainWindow.label);
    if (!w) return;
    w->unminimize();
    w->show();
    w->focus();
  });
}

void DesktopShell::hide_main_window() {
  if (shell::Window* w = app_.window(shell::kMainWindow.label)) w->hide();
}

Result<void> DesktopShell::open_path(const std::filesystem::path& path) { return opener_->open_path(path); }

Result<void> DesktopShell::reveal_path(const std::filesystem::path& path) { return opener_->reveal(path); }

Result<void> DesktopShell::copy_files(const std::vector<std::string>& paths) {
  return platform::copy_files_to_clipboard(*clipboard_, paths);
}

Result<void> DesktopShell::set_launch_at_startup(bool enabled) {
  return platform::set_start_with_login(shell::kIdentifier, shell::kProductName, enabled, text::kAutostartArg);
}

void DesktopShell::exit(int code) { app_.exit(code); }

void DesktopShell::show_failure_page(std::string html) {
  app_.post([this, html = std::move(html)] { app_.show_failure_page(shell::kMainWindow, html, 1); });
}

}  // namespace talvo::app
