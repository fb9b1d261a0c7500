#pragma once
// A LibraryHost for the maintenance suites: a real library database in a
// temporary data folder, settings held in memory, and every event,
// notification, scope grant, settings write and recorder request recorded.
// The recorder answers through a function the test sets.

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "library/library_host.hpp"
#include "library_support.hpp"
#include "protocol/json/writer.hpp"
#include "settings/app_settings.hpp"

namespace talvo::libtest {

struct RecordedEvent {
  std::string name;
  json::Value payload;
};

class FakeLibraryHost : public library::LibraryHost {
 public:
  using Responder = std::function<Result<json::Value>(const std::string& method, const json::Value& params)>;

  TempLibrary lib;
  std::filesystem::path data = lib.folder.path();
  settings::AppSettings settings = settings::default_settings();
  Responder responder = [](const std::string&, const json::Value&) -> Result<json::Value> {
    return Error("el recorder no está en marcha");
  };
  // Suspends every recorder request once before it is answered, as a real
  // round trip would.
  bool yield_in_requests = false;
  // Makes add_library_folder fail with this text.
  std::optional<std::string> store_failure;

  FakeLibraryHost() { settings.recorder.clip_folder = data / "clips"; }

  db::Database& database() override { return *lib.db; }
  std::filesystem::path data_dir() const override { return data; }
  settings::AppSettings current_settings() const override {
    std::lock_guard l(mutex);
    return settings;
  }
  void emit(std::string_view event, const json::Value& payload) override {
    std::lock_guard l(mutex);
    events.push_back({std::string(event), payload});
  }
  void notify(std::string title, std::string body) override {
    std::lock_guard l(mutex);
    notifications.emplace_back(std::move(title), std::move(body));
  }
  void allow_directory(const std::filesystem::path& dir) override {
    std::lock_guard l(mutex);
    allowed.push_back(dir);
  }
  Result<void> add_library_folder(const std::filesystem::path& folder) override {
    std::lock_guard l(mutex);
    ++settings_writes;
    if (store_failure) return Error(*store_failure);
    settings.library_folders.push_back(folder);
    return ok();
  }
  asio::awaitable<Result<json::Value>> recorder_request(std::string method, json::Value params,
                                                        std::chrono::milliseconds limit) override {
    {
      std::lock_guard l(mutex);
      requests.emplace_back(method, params);
      limits.push_back(limit);
    }
    if (yield_in_requests) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_return responder(method, params);
  }

  // Events as "name reason-or-progress" lines, easy to compare as a whole.
  std::vector<std::string> event_lines() const {
    std::lock_guard l(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.name + " " + json::to_string(e.payload));
    return out;
  }

  mutable std::mutex mutex;
  std::vector<RecordedEvent> events;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::filesystem::path> allowed;
  std::vector<std::pair<std::string, json::Value>> requests;
  std::vector<std::chrono::milliseconds> limits;
  int settings_writes = 0;
};

}  // namespace talvo::libtest
