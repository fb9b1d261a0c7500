#pragma once
// The handle through which the rest of the program reaches the recorder:
// made once at start-up, it starts the supervisor task, reads the status
// snapshot and sends requests.
//
// Thread rules: any thread, any number of callers at once. request() is a
// coroutine for any executor of the runtime; status() only locks to copy.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/channel.hpp"
#include "protocol/json/record.hpp"
#include "recorder/command.hpp"
#include "recorder/context.hpp"
#include "recorder/error.hpp"
#include "recorder/host.hpp"
#include "recorder/status.hpp"

namespace talvo::recorder {

inline constexpr std::chrono::seconds kRequestLimit{30};
inline constexpr std::chrono::seconds kMediaRequestLimit{900};

// 900 s for methods that begin with "media." (case-sensitive), else 30 s.
std::chrono::seconds request_limit(std::string_view method);

class RecorderClient {
 public:
  // Starts the supervisor as a detached task on a strand of `executor`.
  static RecorderClient start(const asio::any_io_executor& executor, std::filesystem::path executable,
                              std::shared_ptr<RecorderHost> host, RecorderOptions options = {});

  // A copy of the snapshot; later changes do not reach it.
  RecorderStatus status() const { return status_->copy(); }

  // Sends a request whose params are already a JSON value (null: none) and
  // waits for its answer, at most request_limit(method) counted from now.
  asio::awaitable<RequestResult> request(std::string method, json::Value params) const;
  // The same with the caller's own limit when it is the shorter one (the
  // caller's is real time; the link's follows the time scale).
  asio::awaitable<RequestResult> request(std::string method, json::Value params,
                                         std::chrono::milliseconds limit) const;

  // The same for a params record: it is written as a JSON value first; when
  // that fails (a path that is not valid UTF-8) nothing is sent.
  template <class Params>
    requires json::IsRecord<Params>
  asio::awaitable<RequestResult> request(std::string method, const Params& params) const {
    auto value = json::to_value(params);
    if (!value) return answered(RequestError(value.error()));
    return request(std::move(method), std::move(*value));
  }

  // Sets the stop flag and wakes the supervisor: the running recorder gets
  // an orderly shutdown and no session follows.
  void request_stop() const { shared_->request_stop(); }

  // True once the supervisor has ended and takes no more requests.
  bool is_stopped() const { return commands_.is_closed(); }

  const std::shared_ptr<RecorderShared>& shared() const { return shared_; }

 private:
  static asio::awaitable<RequestResult> answered(RequestResult result) { co_return result; }

  RecorderClient(async::Sender<RecorderCommand> commands, std::shared_ptr<SharedStatus> status,
                 std::shared_ptr<RecorderShared> shared, async::TimeScale time)
      : commands_(std::move(commands)), status_(std::move(status)), shared_(std::move(shared)), time_(time) {}

  mutable async::Sender<RecorderCommand> commands_;
  std::shared_ptr<SharedStatus> status_;
  std::shared_ptr<RecorderShared> shared_;
  async::TimeScale time_;
};

}  // namespace talvo::recorder
