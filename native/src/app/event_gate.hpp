#pragma once
// Keeps what the recorder makes the program show within bounds. Every page
// event costs the main thread and the web process, and every notice a window;
// a recorder that sends the same notification thousands of times a second
// must neither swamp them nor hold up the commands the user is waiting for.
//
// Each kind of action has a bucket of passes (`burst`), refilled at
// `per_second`. An action that finds its bucket empty:
// - Excess::KeepLatest (a status snapshot, the announcement of a saved clip:
//   only the newest matters): waits, a newer one of its kind takes its place,
//   and the one waiting runs as soon as a pass is free;
// - Excess::Drop (warnings, failures, game events): is dropped and counted;
//   the count is written on standard error once the flood is over, and at
//   least every few seconds while it lasts.
//
// Thread rules: any thread. Actions run one at a time and in the order they
// were let through, on the offering thread or on the executor's; they must
// not offer to the same gate.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>

namespace talvo::app {

class EventGate : public std::enable_shared_from_this<EventGate> {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Excess { KeepLatest, Drop };
  struct Limit {
    double burst = 20;
    double per_second = 10;
  };

  // Kinds without a limit of their own get `fallback`.
  static std::shared_ptr<EventGate> make(asio::any_io_executor executor, Limit fallback);

  // Before the first offer of that kind.
  void set_limit(std::string_view kind, Limit limit);

  void offer(std::string_view kind, Excess excess, std::function<void()> action);

  // A dropped flood is reported once nothing of its kind was dropped for this
  // long, or every kReportEvery while it goes on.
  static constexpr std::chrono::seconds kQuietAfter{1};
  static constexpr std::chrono::seconds kReportEvery{5};

 private:
  struct Bucket {
    Limit limit;
    double passes = 0;
    Clock::time_point refilled;
    std::function<void()> waiting;
    unsigned long long dropped = 0;
    Clock::time_point last_drop;
    Clock::time_point last_report;
  };

  EventGate(asio::any_io_executor executor, Limit fallback) : executor_(std::move(executor)), fallback_(fallback) {}

  // All three with the mutex held.
  Bucket& bucket(std::string_view kind, Clock::time_point now);
  static void refill(Bucket& b, Clock::time_point now);
  // Runs what may run and reports what is due; the next moment anything is
  // left to do, if anything is.
  std::optional<Clock::time_point> settle(Clock::time_point now);
  // Settles, and makes sure a wake-up comes by the next moment.
  void schedule(Clock::time_point now);
  void on_timer(Clock::time_point at);

  asio::any_io_executor executor_;
  Limit fallback_;
  // Held while an action runs, so actions never overlap or overtake.
  std::mutex mutex_;
  std::map<std::string, Bucket, std::less<>> buckets_;
  std::optional<Clock::time_point> armed_at_;
};

}  // namespace talvo::app
