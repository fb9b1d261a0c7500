/*
 * Limits how often actions run, using buckets of passes that refill with time. offer and collect
 * take a pass from the key's bucket and from its kind's; what finds none is parked in the key's
 * bucket or counted as dropped. schedule then calls settle, which runs parked work and reports
 * drops, and arms a timer for the earliest moment something is left. on_timer repeats that cycle
 * until nothing is pending. One mutex guards all of it and stays held while actions run.
 */
#include "app/event_gate.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include <asio/steady_timer.hpp>

namespace talvo::app {

namespace {

// Splits a bucket's name into kind and key. kind_of cuts at the first one, so a kind must not
// contain this character itself.
constexpr char kKeySeparator = '\x1f';
// The key every further key of a kind shares once kMaxKeys are in use.
constexpr std::string_view kOverflowKey = "(otras)";

std::string bucket_name(std::string_view kind, std::string_view key) {
  std::string name(kind);
  name += kKeySeparator;
  name += key;
  return name;
}

std::string_view kind_of(std::string_view name) { return name.substr(0, name.find(kKeySeparator)); }

// "warning diskLow", or the kind alone for its only key.
std::string shown_name(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), kKeySeparator, ' ');
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void report_dropped(std::string_view name, unsigned long long count) {
  std::string line = "recorder: se descartaron " + std::to_string(count) + " notificaciones «" + shown_name(name) +
                     "» (demasiadas seguidas)\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// How long until the bucket holds a whole pass again.
std::chrono::duration<double> until_pass(double passes, double per_second) {
  // With 0.25 passes at 10 per second the wait is 0.75 / 10 = 0.075 s. `per_second` must be above
  // zero for the wait to be finite.
  if (passes >= 1) return std::chrono::duration<double>(0);
  return std::chrono::duration<double>((1 - passes) / per_second);
}

}  // namespace

// schedule relies on weak_from_this, which works only for a gate owned by a shared_ptr; the
// private constructor makes this the way to get one.
std::shared_ptr<EventGate> EventGate::make(asio::any_io_executor executor, Limit repeats, Limit overall) {
  return std::shared_ptr<EventGate>(new EventGate(std::move(executor), repeats, overall));
}

// A bucket copies its limit when it is created, so a call after that leaves existing buckets of
// the kind as they were.
void EventGate::set_limit(std::string_view kind, Limit repeats, std::optional<Limit> overall) {
  std::lock_guard lock(mutex_);
  kind_limits_.insert_or_assign(std::string(kind), repeats);
  if (overall) overall_limits_.insert_or_assign(std::string(kind), *overall);
}

EventGate::Bucket EventGate::make_bucket(Limit limit, Clock::time_point now) const {
  Bucket b;
  b.limit = limit;
  // A new bucket starts full, so the first `burst` actions of a key need not wait for a refill.
  b.passes = limit.burst;
  b.refilled = now;
  return b;
}

EventGate::Bucket& EventGate::key_bucket(std::string_view kind, std::string_view key, Clock::time_point now) {
  std::string name = bucket_name(kind, key);
  if (auto it = buckets_.find(name); it != buckets_.end()) return it->second;
  // The sweep runs only when the map is full. It can erase buckets, so no reference from an
  // earlier key_bucket call may be used after this one.
  if (buckets_.size() >= kMaxKeys) forget_idle(now);
  if (buckets_.size() >= kMaxKeys) {
    // The shared bucket is added even though the map is full, one per kind, so the map can grow
    // slightly past kMaxKeys.
    name = bucket_name(kind, kOverflowKey);
    if (auto it = buckets_.find(name); it != buckets_.end()) return it->second;
  }
  auto limit = kind_limits_.find(kind);
  Bucket b = make_bucket(limit == kind_limits_.end() ? repeats_ : limit->second, now);
  return buckets_.emplace(std::move(name), std::move(b)).first->second;
}

EventGate::Bucket& EventGate::kind_bucket(std::string_view kind, Clock::time_point now) {
  if (auto it = kinds_.find(kind); it != kinds_.end()) return it->second;
  auto limit = overall_limits_.find(kind);
  return kinds_.emplace(std::string(kind), make_bucket(limit == overall_limits_.end() ? overall_ : limit->second, now))
      .first->second;
}

void EventGate::forget_idle(Clock::time_point now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    Bucket& b = it->second;
    refill(b, now);
    // Parked work and an unreported count live only in the bucket, so erasing it with any of them
    // left would lose them.
    bool idle = !b.waiting && b.collected.empty() && b.dropped == 0 && b.passes >= b.limit.burst;
    it = idle ? buckets_.erase(it) : std::next(it);
  }
}

void EventGate::refill(Bucket& b, Clock::time_point now) {
  double seconds = std::chrono::duration<double>(now - b.refilled).count();
  // Passes are fractional and capped at `burst`. With a burst of 20 at 10 per second, 15 passes
  // become 18 after 0.3 s and stop at 20 after 0.5 s.
  b.passes = std::min(b.limit.burst, b.passes + seconds * b.limit.per_second);
  b.refilled = now;
}

bool EventGate::take_pass(Bucket& key, Bucket& kind, Clock::time_point now) {
  refill(key, now);
  refill(kind, now);
  // Both buckets are checked before either is charged, so a refusal by one costs the other
  // nothing.
  if (key.passes < 1 || kind.passes < 1) return false;
  key.passes -= 1;
  kind.passes -= 1;
  return true;
}

void EventGate::count_drop(Bucket& b, Clock::time_point now, unsigned long long n) {
  // The first drop of a flood starts its reporting period.
  if (b.dropped == 0) b.last_report = now;
  b.dropped += n;
  b.last_drop = now;
}

void EventGate::offer(std::string_view kind, std::string_view key, Excess excess, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  auto& k = kind_bucket(kind, now);
  auto& b = key_bucket(kind, key, now);
  if (take_pass(b, k, now)) {
    // A newer one of the same key makes any waiting one stale.
    b.waiting = nullptr;
    action();
    // A timer armed earlier is left alone; when it fires, settle simply looks at what is still
    // pending.
    return;
  }
  // Replacing a waiting action is not counted as a drop, so it never shows up in the report.
  if (excess == Excess::KeepLatest) b.waiting = std::move(action);
  else count_drop(b, now);
  schedule(now);
}

void EventGate::collect(std::string_view kind, json::Value item, std::function<void(json::Value)> deliver) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  auto& k = kind_bucket(kind, now);
  auto& b = key_bucket(kind, "", now);
  b.deliver = std::move(deliver);
  // Behind the ones already waiting, never before them.
  if (b.collected.empty() && take_pass(b, k, now)) {
    b.deliver(std::move(item));
    return;
  }
  // At the cap it is the new item that is dropped; those already waiting keep their place.
  if (b.collected.size() >= kMaxCollected) count_drop(b, now);
  else b.collected.push_back(std::move(item));
  // settle may find a pass that has just become free and deliver the whole batch right here, this
  // item last.
  schedule(now);
}

std::optional<EventGate::Clock::time_point> EventGate::settle(Clock::time_point now) {
  std::optional<Clock::time_point> next;
  auto sooner = [&next](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
  for (auto& [name, b] : buckets_) {
    if (b.waiting || !b.collected.empty()) {
      auto& k = kind_bucket(kind_of(name), now);
      // One pass pays for the entire batch, however many items were collected.
      if (take_pass(b, k, now)) {
        if (b.waiting) {
          auto action = std::move(b.waiting);
          b.waiting = nullptr;
          action();
        } else {
          json::Array items;
          items.reserve(b.collected.size());
          for (auto& item : b.collected) items.push_back(std::move(item));
          b.collected.clear();
          b.deliver(json::Value(std::move(items)));
        }
      } else {
        // Both buckets need a pass, so the longer wait counts. A key at 0.4 passes and 10 per
        // second needs 60 ms, a kind at 0 and 100 per second 10 ms, giving 61 ms with the extra
        // one. That millisecond makes up for the cast rounding down, which could wake the gate
        // just before the pass is whole.
        auto wait = std::max(until_pass(b.passes, b.limit.per_second), until_pass(k.passes, k.limit.per_second));
        sooner(now + std::chrono::duration_cast<Clock::duration>(wait) + std::chrono::milliseconds(1));
      }
    }
    if (b.dropped > 0) {
      auto quiet_at = b.last_drop + kQuietAfter;
      auto report_at = b.last_report + kReportEvery;
      // Steady drops from 0 to 7 s are reported at 5 s, when the period is up, and again at 8 s,
      // one quiet second after the last.
      if (now >= quiet_at || now >= report_at) {
        report_dropped(name, b.dropped);
        b.dropped = 0;
        b.last_report = now;
      } else {
        sooner(std::min(quiet_at, report_at));
      }
    }
  }
  return next;
}

void EventGate::schedule(Clock::time_point now) {
  auto next = settle(now);
  // A timer already due by then is enough. If an earlier wake-up is needed a second timer is
  // started and the later one is not cancelled.
  if (!next || (armed_at_ && *armed_at_ <= *next)) return;
  armed_at_ = *next;
  // The timer belongs to its own wait, so nothing of asio outlives the
  // executor with the gate.
  auto timer = std::make_shared<asio::steady_timer>(executor_, *next);
  // The gate is captured weakly, so a pending wait does not keep it alive; the timer is captured
  // by value because destroying it would cancel the wait.
  timer->async_wait([self = weak_from_this(), timer, at = *next](const std::error_code& ec) {
    if (ec) return;
    if (auto gate = self.lock()) gate->on_timer(at);
  });
}

void EventGate::on_timer(Clock::time_point at) {
  std::lock_guard lock(mutex_);
  // Only the timer that set `armed_at_` clears it. A superseded one firing late must not erase the
  // record of another that is still pending.
  if (armed_at_ && *armed_at_ == at) armed_at_.reset();
  schedule(Clock::now());
}

}  // namespace talvo::app
