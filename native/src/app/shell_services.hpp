#pragma once
// The core's shell services on the real desktop shell (GTK and WebKitGTK)
// and the platform layer.

#include <memory>

#include "app/services.hpp"

namespace talvo::shell {
class App;
}
namespace talvo::platform {
class Opener;
class Clipboard;
}  // namespace talvo::platform

namespace talvo::app {

class DesktopShell final : public ShellServices {
 public:
  // Main thread: builds the opener and the clipboard.
  explicit DesktopShell(shell::App& app);
  ~DesktopShell() override;

  void emit(std::string_view event, const json::Value& payload) override;
  void allow_directory(const std::filesystem::path& dir) override;
  void allow_file(const std::filesystem::path& file) override;
  std::shared_ptr<void> hold_file_scope() override;
  bool main_window_active() override;
  void notify(std::string title, std::string body) override;
  Result<void> build_main_window(bool show) override;
  void show_main_window() override;
  void hide_main_window() override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal_path(const std::filesystem::path& path) override;
  Result<void> copy_files(const std::vector<std::string>& paths) override;
  Result<void> set_launch_at_startup(bool enabled) override;
  void exit(int code) override;
  void show_failure_page(std::string html) override;

 private:
  shell::App& app_;
  std::unique_ptr<platform::Opener> opener_;
  std::unique_ptr<platform::Clipboard> clipboard_;
};

}  // namespace talvo::app
