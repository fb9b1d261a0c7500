// The gate before the pages, on a real executor: the first of a burst goes
// at once, the newest of a kind that keeps only its latest always runs in the
// end, and what is dropped is counted on standard error. Bounds are checked
// against the time that really passed, so a slow machine only tightens them.

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/event_gate.hpp"
#include "library_support.hpp"
#include "support/stderr_file.hpp"

namespace app = talvo::app;
using Excess = app::EventGate::Excess;
using Clock = std::chrono::steady_clock;

namespace {

bool wait_until(const std::function<bool()>& pred) {
  auto end = Clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

TEST(EventGate, TheNewestOfABurstAlwaysRunsAndFewBeforeIt) {
  asio::thread_pool pool(2);
  auto gate = app::EventGate::make(pool.get_executor(), {20, 10});
  gate->set_limit("status", {1, 20});
  std::mutex m;
  std::vector<int> ran;
  auto began = Clock::now();
  for (int i = 0; i < 1000; ++i)
    gate->offer("status", Excess::KeepLatest, [&, i] {
      std::lock_guard lock(m);
      ran.push_back(i);
    });
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(m);
    return !ran.empty() && ran.back() == 999;
  }));
  double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  std::lock_guard lock(m);
  EXPECT_EQ(ran.front(), 0) << "the first goes at once";
  EXPECT_LE(ran.size(), 1 + 20 * (seconds + 1));
  EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end())) << "never an older one after a newer";
  gate.reset();
  pool.join();
}

TEST(EventGate, DroppedOnesAreCountedOnStandardErrorPerKindOnceQuiet) {
  talvo::libtest::TempFolder temp;
  asio::thread_pool pool(2);
  auto gate = app::EventGate::make(pool.get_executor(), {3, 0.001});
  std::atomic<int> warnings{0}, failures{0};
  std::string err;
  {
    talvo::test::StderrToFile capture(temp / "stderr.txt");
    for (int i = 0; i < 50; ++i) {
      gate->offer("warning", Excess::Drop, [&] { ++warnings; });
      gate->offer("clipFailed", Excess::Drop, [&] { ++failures; });
    }
    EXPECT_TRUE(wait_until([&] {
      auto text = capture.text();
      return text.find("«warning»") != std::string::npos && text.find("«clipFailed»") != std::string::npos;
    }));
    err = capture.text();
  }
  EXPECT_EQ(warnings.load(), 3);
  EXPECT_EQ(failures.load(), 3);
  EXPECT_NE(err.find("recorder: se descartaron 47 notificaciones «warning» (demasiadas seguidas)\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("recorder: se descartaron 47 notificaciones «clipFailed» (demasiadas seguidas)\n"),
            std::string::npos)
      << err;
  gate.reset();
  pool.join();
}
