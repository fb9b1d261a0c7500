#pragma once
// Work a start leaves until the page holds its first list: the library's
// housekeeping reads every row and may delete many, and under the library's
// lock it would hold that list up, which is what the user waits for. The
// gate opens when the first list has been answered, or when a time limit
// has passed (a window whose page never asks for one).
//
// Thread rules: any thread. What waits runs once, on the thread that opens
// the gate (at once in then() when it is open already): it must be short,
// such as posting the real work elsewhere.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <asio/any_io_executor.hpp>

namespace talvo::app {

class StartGate : public std::enable_shared_from_this<StartGate> {
 public:
  // Runs what waits; later calls do nothing.
  void open();
  bool is_open() const;
  // Runs `fn` once the gate is open.
  void then(std::function<void()> fn);
  // Opens the gate after `limit` on `executor` unless it opened before.
  void open_after(const asio::any_io_executor& executor, std::chrono::milliseconds limit);

 private:
  mutable std::mutex mutex_;
  bool open_ = false;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace talvo::app
