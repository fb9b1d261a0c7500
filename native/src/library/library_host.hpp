#pragma once
// LibraryHost: what library maintenance (housekeeping, the storage limit,
// permanent deletion, storage figures, folder import) needs from the
// application around it. The application core implements it over its shared
// state, shell and recorder link; tests give a fake, so this module never
// depends on the core.
//
// Thread rules: every operation may be called from any thread or task.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "db/database.hpp"
#include "protocol/json/value.hpp"
#include "settings/app_settings.hpp"
#include "util/error.hpp"

namespace talvo::library {

class LibraryHost {
 public:
  virtual ~LibraryHost() = default;

  // The shared library store.
  virtual db::Database& database() = 0;
  // The per-user data folder that holds the database and the thumbnails and
  // share folders.
  virtual std::filesystem::path data_dir() const = 0;
  // A copy of the settings in force.
  virtual settings::AppSettings current_settings() const = 0;

  // An event to every window; failures are dropped by the host.
  virtual void emit(std::string_view event, const json::Value& payload) = 0;
  // A desktop notification shown whatever the notification setting and the
  // window state say; failures are dropped by the host.
  virtual void notify(std::string title, std::string body) = 0;
  // Lets the pages load files from the folder and below it; failures dropped.
  virtual void allow_directory(const std::filesystem::path& dir) = 0;
  // Appends the folder to the library folders unless an equal path (compared
  // component by component) is listed by then, stores the settings and
  // announces them. The store's failure is returned.
  virtual Result<void> add_library_folder(const std::filesystem::path& folder) = 0;

  // One recorder request and its result value (null when the reply had
  // none), waited for at most `limit` (the link's own limit still holds
  // when shorter). Every failure of the link or the recorder is an Error.
  virtual asio::awaitable<Result<json::Value>> recorder_request(std::string method, json::Value params,
                                                                std::chrono::milliseconds limit) = 0;
};

}  // namespace talvo::library
