#pragma once
// Keeps what the recorder makes the program show within bounds. Every page
// event costs the main thread and the web process, and every notice a window;
// a recorder that sends the same notification thousands of times a second
// must neither swamp them nor hold up the commands the user is waiting for.
//
// What is limited is repetition: each kind of action is offered with a key
// that tells one notification from another of its kind (a warning's kind, a
// failure's reason), and each (kind, key) has its own bucket of passes
// (`burst`, refilled at `per_second`). A different key is never held back by
// the repeats of another. Behind the keys, each kind has one more bucket, far
// larger, that only a flood of ever-new keys can empty.
//
// An action that finds no pass:
// - Excess::KeepLatest (a status snapshot, the announcement of a saved clip:
//   only the newest matters): waits, a newer one of the same key takes its
//   place, and the one waiting runs as soon as a pass is free;
// - Excess::Drop (warnings, failures): is dropped and counted; the count is
//   written on standard error once the flood is over, and at least every few
//   seconds while it lasts.
// collect() is for items that must all arrive (game events): what finds no
// pass waits with the others of its kind, and they all go out in one
// delivery as soon as a pass is free. Only a flood past kMaxCollected waiting
// items drops any, and counts them like the rest.
//
// Thread rules: any thread. Actions run one at a time and in the order they
// were let through, on the offering thread or on the executor's, with the
// gate's lock held: they must be short (an emit, a notice), and must not
// offer to the same gate.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "protocol/json/value.hpp"

namespace talvo::app {

class EventGate : public std::enable_shared_from_this<EventGate> {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Excess { KeepLatest, Drop };
  struct Limit {
    double burst = 20;
    double per_second = 10;
  };

  // Each key of a kind without a limit of its own gets `repeats`; each kind
  // as a whole gets `overall`.
  static std::shared_ptr<EventGate> make(asio::any_io_executor executor, Limit repeats, Limit overall);

  // The limit of each key of `kind`, and of the kind as a whole when given;
  // before the first offer of that kind.
  void set_limit(std::string_view kind, Limit repeats, std::optional<Limit> overall = std::nullopt);

  void offer(std::string_view kind, std::string_view key, Excess excess, std::function<void()> action);
  // `deliver` gets the item itself when it passes at once, or an array of
  // every item that waited, in the order offered. The last `deliver` offered
  // is the one called.
  void collect(std::string_view kind, json::Value item, std::function<void(json::Value)> deliver);

  // A dropped flood is reported once nothing of its key was dropped for this
  // long, or every kReportEvery while it goes on.
  static constexpr std::chrono::seconds kQuietAfter{1};
  static constexpr std::chrono::seconds kReportEvery{5};
  // Items of one kind that may wait for a collected delivery.
  static constexpr std::size_t kMaxCollected = 2000;
  // Keys remembered at once; idle ones with a full bucket are forgotten
  // (a fresh bucket is the same), and past this every further key of a kind
  // shares one bucket.
  static constexpr std::size_t kMaxKeys = 512;

 private:
  struct Bucket {
    Limit limit;
    double passes = 0;
    Clock::time_point refilled;
    std::function<void()> waiting;
    std::vector<json::Value> collected;
    std::function<void(json::Value)> deliver;
    unsigned long long dropped = 0;
    Clock::time_point last_drop;
    Clock::time_point last_report;
  };

  EventGate(asio::any_io_executor executor, Limit repeats, Limit overall)
      : executor_(std::move(executor)), repeats_(repeats), overall_(overall) {}

  // All with the mutex held.
  Bucket& key_bucket(std::string_view kind, std::string_view key, Clock::time_point now);
  Bucket& kind_bucket(std::string_view kind, Clock::time_point now);
  Bucket make_bucket(Limit limit, Clock::time_point now) const;
  void forget_idle(Clock::time_point now);
  static void refill(Bucket& b, Clock::time_point now);
  // Takes a pass from both the key's and its kind's bucket when both have
  // one.
  bool take_pass(Bucket& key, Bucket& kind, Clock::time_point now);
  void count_drop(Bucket& b, Clock::time_point now, unsigned long long n = 1);
  // Runs what may run and reports what is due; the next moment anything is
  // left to do, if anything is.
  std::optional<Clock::time_point> settle(Clock::time_point now);
  // Settles, and makes sure a wake-up comes by the next moment.
  void schedule(Clock::time_point now);
  void on_timer(Clock::time_point at);

  asio::any_io_executor executor_;
  Limit repeats_;
  Limit overall_;
  std::map<std::string, Limit, std::less<>> kind_limits_;
  std::map<std::string, Limit, std::less<>> overall_limits_;
  // Held while an action runs, so actions never overlap or overtake.
  std::mutex mutex_;
  // Keyed "kind\x1fkey".
  std::map<std::string, Bucket, std::less<>> buckets_;
  std::map<std::string, Bucket, std::less<>> kinds_;
  std::optional<Clock::time_point> armed_at_;
};

}  // namespace talvo::app
