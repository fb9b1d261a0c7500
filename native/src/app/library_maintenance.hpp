#pragma once
// The library's maintenance (housekeeping, the storage limit, permanent
// deletion, storage figures, import sources, folder import) wired into the
// application: the LibraryHost it works through and the hooks and command
// bodies that call it.

#include <filesystem>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "app/dispatch.hpp"
#include "library/library_host.hpp"

namespace talvo::app {

class Application;
class AppState;

// The application as library maintenance sees it: the shared state, the
// shell's events, notifications and file scope, and the recorder link.
// Any thread; holds the state for as long as it lives.
class AppLibraryHost final : public library::LibraryHost {
 public:
  explicit AppLibraryHost(Application& app);

  db::Database& database() override;
  std::filesystem::path data_dir() const override;
  settings::AppSettings current_settings() const override;
  void emit(std::string_view event, const json::Value& payload) override;
  void notify(std::string title, std::string body) override;
  void allow_directory(const std::filesystem::path& dir) override;
  Result<void> add_library_folder(const std::filesystem::path& folder) override;
  asio::awaitable<Result<json::Value>> recorder_request(std::string method, json::Value params,
                                                        std::chrono::milliseconds limit) override;

 private:
  Application& app_;
  std::shared_ptr<AppState> state_;
};

// Blocking pool, once per start.
void run_library_housekeeping(Application& app);
// The recorder-event worker, right after a saved clip or session was stored.
void apply_storage_limit(Application& app, const std::string& saved_id);

// The import_folder command: the number of rows added, or the error text.
asio::awaitable<Answer> import_folder_command(Application& app, std::string path);

}  // namespace talvo::app
