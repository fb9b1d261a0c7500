/*
 * Gives library maintenance its view of the application and starts housekeeping, the storage limit
 * and folder import through it. Each of these entry points builds its own AppLibraryHost, which
 * forwards database, settings and recorder calls to the shared state, and events, notices and
 * folder access to the shell.
 */
#include "app/library_maintenance.hpp"

#include "app/application.hpp"
#include "app/state.hpp"
#include "library/folder_import.hpp"
#include "library/housekeeping.hpp"
#include "library/storage_limit.hpp"

namespace talvo::app {

// Holding the shared_ptr keeps the state alive as long as the host; the application is held by
// reference only and must outlive it.
AppLibraryHost::AppLibraryHost(Application& app) : app_(app), state_(app.state()) {}

db::Database& AppLibraryHost::database() { return *state_->db; }

std::filesystem::path AppLibraryHost::data_dir() const { return state_->data_dir; }

settings::AppSettings AppLibraryHost::current_settings() const { return state_->current_settings(); }

void AppLibraryHost::emit(std::string_view event, const json::Value& payload) { app_.shell().emit(event, payload); }

void AppLibraryHost::notify(std::string title, std::string body) {
  app_.shell().notify(std::move(title), std::move(body));
}

void AppLibraryHost::allow_directory(const std::filesystem::path& dir) { app_.shell().allow_directory(dir); }

Result<void> AppLibraryHost::add_library_folder(const std::filesystem::path& folder) {
  // The app:: prefix is needed: inside this method the bare name would find the member itself.
  auto stored = app::add_library_folder(app_, folder);
  if (!stored) return std::move(stored).error();
  return ok();
}

asio::awaitable<Result<json::Value>> AppLibraryHost::recorder_request(std::string method, json::Value params,
                                                                      std::chrono::milliseconds limit) {
  auto outcome = co_await state_->recorder->request_within(std::move(method), std::move(params), limit);
  if (!outcome) co_return outcome.failure().error;
  co_return outcome.value();
}

void run_library_housekeeping(Application& app) {
  AppLibraryHost host(app);
  library::run_housekeeping(host);
}

void apply_storage_limit(Application& app, const std::string& saved_id) {
  AppLibraryHost host(app);
  library::enforce_storage_limit(host, saved_id);
}

// `path` is taken by value so the coroutine frame owns it across suspensions, while `app` must
// outlive the import.
asio::awaitable<Answer> import_folder_command(Application& app, std::string path) {
  // Lives in this frame across every await of the import.
  AppLibraryHost host(app);
  auto added = co_await library::import_folder(host, std::move(path));
  if (!added) co_return Error(added.error().to_string());
  co_return json::Value(*added);
}

}  // namespace talvo::app
