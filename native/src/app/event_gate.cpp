#include "app/event_gate.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <asio/steady_timer.hpp>

namespace talvo::app {

namespace {

void report_dropped(std::string_view kind, unsigned long long count) {
  std::string line = "recorder: se descartaron " + std::to_string(count) + " notificaciones «" + std::string(kind) +
                     "» (demasiadas seguidas)\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::shared_ptr<EventGate> EventGate::make(asio::any_io_executor executor, Limit fallback) {
  return std::shared_ptr<EventGate>(new EventGate(std::move(executor), fallback));
}

void EventGate::set_limit(std::string_view kind, Limit limit) {
  std::lock_guard lock(mutex_);
  auto& b = bucket(kind, Clock::now());
  b.limit = limit;
  b.passes = limit.burst;
}

EventGate::Bucket& EventGate::bucket(std::string_view kind, Clock::time_point now) {
  auto it = buckets_.find(kind);
  if (it != buckets_.end()) return it->second;
  Bucket b;
  b.limit = fallback_;
  b.passes = fallback_.burst;
  b.refilled = now;
  return buckets_.emplace(std::string(kind), std::move(b)).first->second;
}

void EventGate::refill(Bucket& b, Clock::time_point now) {
  double seconds = std::chrono::duration<double>(now - b.refilled).count();
  b.passes = std::min(b.limit.burst, b.passes + seconds * b.limit.per_second);
  b.refilled = now;
}

void EventGate::offer(std::string_view kind, Excess excess, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  auto& b = bucket(kind, now);
  refill(b, now);
  if (b.passes >= 1) {
    b.passes -= 1;
    // A newer one of the same kind makes any waiting one stale.
    b.waiting = nullptr;
    action();
    return;
  }
  if (excess == Excess::KeepLatest) {
    b.waiting = std::move(action);
  } else {
    // The first drop of a flood starts its reporting period.
    if (b.dropped++ == 0) b.last_report = now;
    b.last_drop = now;
  }
  schedule(now);
}

std::optional<EventGate::Clock::time_point> EventGate::settle(Clock::time_point now) {
  std::optional<Clock::time_point> next;
  auto sooner = [&next](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
  for (auto& [kind, b] : buckets_) {
    refill(b, now);
    if (b.waiting) {
      if (b.passes >= 1) {
        b.passes -= 1;
        auto action = std::move(b.waiting);
        b.waiting = nullptr;
        action();
      } else {
        auto wait = std::chrono::duration<double>((1 - b.passes) / b.limit.per_second);
        sooner(now + std::chrono::duration_cast<Clock::duration>(wait) + std::chrono::milliseconds(1));
      }
    }
    if (b.dropped > 0) {
      auto quiet_at = b.last_drop + kQuietAfter;
      auto report_at = b.last_report + kReportEvery;
      if (now >= quiet_at || now >= report_at) {
        report_dropped(kind, b.dropped);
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
  if (!next || (armed_at_ && *armed_at_ <= *next)) return;
  armed_at_ = *next;
  // The timer belongs to its own wait, so nothing of asio outlives the
  // executor with the gate.
  auto timer = std::make_shared<asio::steady_timer>(executor_, *next);
  timer->async_wait([self = weak_from_this(), timer, at = *next](const std::error_code& ec) {
    if (ec) return;
    if (auto gate = self.lock()) gate->on_timer(at);
  });
}

void EventGate::on_timer(Clock::time_point at) {
  std::lock_guard lock(mutex_);
  if (armed_at_ && *armed_at_ == at) armed_at_.reset();
  schedule(Clock::now());
}

}  // namespace talvo::app
