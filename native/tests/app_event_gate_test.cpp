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

// Polls every 5 ms and gives up after about 30 seconds, so a lost delivery fails the test instead
// of hanging it. pred runs on the calling thread and must itself lock whatever the pool's threads
// write.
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
  auto gate = app::EventGate::make(pool.get_executor(), {20, 10}, {100, 100});
  // One status at once and then twenty a second, so nearly all of the 1000 offers below are
  // replaced by newer ones.
  gate->set_limit("status", {1, 20});
  std::mutex m;
  std::vector<int> ran;
  auto began = Clock::now();
  for (int i = 0; i < 1000; ++i)
    gate->offer("status", "", Excess::KeepLatest, [&, i] {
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
  // The first one, plus twenty for each second that passed, with one second of slack: after 0.1 s
  // at most 1 + 20 * 1.1 = 23 may have run.
  EXPECT_LE(ran.size(), 1 + 20 * (seconds + 1));
  EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end())) << "never an older one after a newer";
  gate.reset();
  pool.join();
}

TEST(EventGate, DroppedOnesAreCountedOnStandardErrorPerKindOnceQuiet) {
  talvo::libtest::TempFolder temp;
  asio::thread_pool pool(2);
  // Three at once, then one in a thousand seconds, which no run of this test reaches. Of the 50
  // offers of each kind, 3 run and 47 are dropped.
  auto gate = app::EventGate::make(pool.get_executor(), {3, 0.001}, {100, 100});
  std::atomic<int> warnings{0}, failures{0};
  std::string err;
  {
    talvo::test::StderrToFile capture(temp / "stderr.txt");
    for (int i = 0; i < 50; ++i) {
      gate->offer("warning", "", Excess::Drop, [&] { ++warnings; });
      gate->offer("clipFailed", "", Excess::Drop, [&] { ++failures; });
    }
    // The count is written once the kind has gone quiet, not at each drop, so the test has to wait
    // for both lines while the capture is still in place.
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

TEST(EventGate, RepeatsAreLimitedButAnotherKeyAlwaysGetsThrough) {
  asio::thread_pool pool(2);
  // Repeats: three at once and then almost never.
  auto gate = app::EventGate::make(pool.get_executor(), {3, 0.001}, {100, 100});
  std::mutex m;
  std::vector<std::string> ran;
  auto offer = [&](const char* kind, const char* key) {
    // The label is built now and captured by value, so the callback does not depend on the kind
    // and key pointers.
    gate->offer(kind, key, Excess::Drop, [&, k = std::string(kind) + "/" + key] {
      std::lock_guard lock(m);
      ran.push_back(k);
    });
  };
  // Twelve repeats use up the allowance of this key, three, and the rest are dropped. The offer
  // with another key that follows must still pass, as it has an allowance of its own.
  for (int i = 0; i < 12; ++i) offer("warning", "diskLow");
  offer("warning", "accessDenied");
  for (int i = 0; i < 12; ++i) offer("clipFailed", "sin espacio");
  offer("clipFailed", "codec");
  {
    // Nothing is waited for before counting, so the test also requires that offers within the
    // limit have run by the time offer returns.
    std::lock_guard lock(m);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "warning/diskLow"), 3);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "warning/accessDenied"), 1);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "clipFailed/sin espacio"), 3);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "clipFailed/codec"), 1);
  }
  gate.reset();
  pool.join();
}

TEST(EventGate, AFloodOfEverNewKeysIsBoundedByItsKindsBudget) {
  talvo::libtest::TempFolder temp;
  asio::thread_pool pool(2);
  // The first pair limits repeats of one key, the second the whole kind. With a new key on every
  // offer the first limit is never met, so the twenty of the second must stop the flood.
  auto gate = app::EventGate::make(pool.get_executor(), {3, 0.001}, {20, 0.001});
  std::atomic<int> ran{0};
  {
    talvo::test::StderrToFile capture(temp / "stderr.txt");
    for (int i = 0; i < 5000; ++i) gate->offer("clipFailed", "reason " + std::to_string(i), Excess::Drop, [&] { ++ran; });
    EXPECT_TRUE(wait_until([&] { return capture.text().find("se descartaron") != std::string::npos; }));
  }
  EXPECT_EQ(ran.load(), 20);
  gate.reset();
  pool.join();
}

TEST(EventGate, CollectedItemsAllArriveAndABurstComesAsOneDelivery) {
  asio::thread_pool pool(2);
  auto gate = app::EventGate::make(pool.get_executor(), {10, 0.5}, {100, 100});
  // Five deliveries at once, then one every 50 ms. Items 0 to 4 go out singly, and the later ones
  // gather into an array until the next delivery is due.
  gate->set_limit("gameEvent", {5, 20});
  std::mutex m;
  std::vector<talvo::json::Value> deliveries;
  auto deliver = [&](talvo::json::Value v) {
    std::lock_guard lock(m);
    deliveries.push_back(std::move(v));
  };
  for (int i = 0; i < 30; ++i) gate->collect("gameEvent", talvo::json::Value(i), deliver);
  // Meanwhile other kinds go by as usual.
  std::atomic<int> warnings{0};
  gate->offer("warning", "diskLow", Excess::Drop, [&] { ++warnings; });
  EXPECT_EQ(warnings.load(), 1);

  std::vector<uint64_t> got;
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(m);
    // The predicate runs again on each poll and rebuilds the whole list, so items from the last
    // round must go first.
    got.clear();
    for (const auto& d : deliveries) {
      if (d.is_array())
        for (const auto& item : d.as_array()) got.push_back(item.as_uint());
      else got.push_back(d.as_uint());
    }
    return got.size() == 30;
  }));
  std::lock_guard lock(m);
  std::vector<uint64_t> in_order(30);
  for (int i = 0; i < 30; ++i) in_order[i] = i;
  EXPECT_EQ(got, in_order) << "every item, once, in the order offered";
  // Five single items and at least one array; this also guards the indexes read below.
  ASSERT_GE(deliveries.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(deliveries[i].is_array()) << "the first of a burst go one by one";
  EXPECT_TRUE(deliveries[5].is_array());
  EXPECT_LT(deliveries.size(), 30u) << "the rest waited together";
  gate.reset();
  pool.join();
}
