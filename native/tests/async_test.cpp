/*
 * Exercises the channel, oneshot, notifier and semaphore, partly by direct calls and partly with
 * coroutines on a Runtime fed by other threads. For the channel and the notifier, waiting and
 * taking are separate steps: async_ready wakes the waiter, and try_receive or try_take then
 * fetches what is there. That split is what lets one wait be cancelled without loss when another
 * finishes first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>

#include "async/channel.hpp"
#include "async/notifier.hpp"
#include "async/oneshot.hpp"
#include "async/runtime.hpp"
#include "async/semaphore.hpp"

using namespace std::chrono_literals;
using talvo::async::Runtime;

namespace {

asio::awaitable<void> wait_ms(int ms) {
  asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

TEST(Channel, KeepsOrderAndRefusesAfterTheReceiverCloses) {
  auto [tx, rx] = talvo::async::make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.send(2));
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_EQ(rx.try_receive(), 2);
  EXPECT_EQ(rx.try_receive(), std::nullopt);
  rx.close();
  EXPECT_FALSE(tx.send(3));
  EXPECT_TRUE(tx.is_closed());
}

// The queued item is itself a oneshot sender. Closing has to destroy it, or whoever waits for that
// reply would go on reading Pending instead of Closed.
TEST(Channel, ClosingDropsQueuedValuesSoTheirOneshotsReadClosed) {
  auto [tx, rx] = talvo::async::make_channel<talvo::async::OneshotSender<int>>();
  auto [reply_tx, reply_rx] = talvo::async::make_oneshot<int>();
  ASSERT_TRUE(tx.send(std::move(reply_tx)));
  rx.close();
  std::optional<int> v;
  EXPECT_EQ(reply_rx.try_take(v), decltype(reply_rx)::State::Closed);
}

// A copy is a sender of its own, so both must be destroyed, here by moving each into a short
// block. Even then the queued 7 has to be taken before the channel counts as exhausted.
TEST(Channel, ExhaustedOnlyWhenEmptyAndEverySenderIsGone) {
  auto [tx, rx] = talvo::async::make_channel<int>();
  auto tx2 = tx;
  tx.send(7);
  { auto gone = std::move(tx); }
  { auto gone = std::move(tx2); }
  EXPECT_FALSE(rx.is_exhausted());
  EXPECT_EQ(rx.try_receive(), 7);
  EXPECT_TRUE(rx.is_exhausted());
}

TEST(Channel, WaiterWakesForAValueSentFromAnotherThread) {
  Runtime rt(2);
  auto [tx, rx] = talvo::async::make_channel<int>();
  std::thread sender([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(5ms);
    tx.send(42);
  });
  // The lambda holding the captures is a temporary that the coroutine still uses after it
  // suspends. It lives to the end of this full statement, which comes after block_on has returned.
  int got = rt.block_on([&]() -> asio::awaitable<int> {
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
      // Try first, wait only when empty, then try again. A value sent before the wait began is
      // found at once, and a wake with nothing to take just leads to another wait.
      if (auto v = rx.try_receive()) co_return *v;
      co_await rx.async_ready(ex, asio::use_awaitable);
    }
  }());
  sender.join();
  EXPECT_EQ(got, 42);
}

TEST(Oneshot, ValueDroppedSenderAndGoneReceiver) {
  {
    auto [tx, rx] = talvo::async::make_oneshot<std::string>();
    std::optional<std::string> v;
    EXPECT_EQ(rx.try_take(v), decltype(rx)::State::Pending);
    EXPECT_TRUE(tx.send("hola"));
    EXPECT_EQ(rx.try_take(v), decltype(rx)::State::Ready);
    EXPECT_EQ(v, "hola");
  }
  {
    auto [tx, rx] = talvo::async::make_oneshot<int>();
    { auto gone = std::move(tx); }
    std::optional<int> v;
    EXPECT_EQ(rx.try_take(v), decltype(rx)::State::Closed);
  }
  {
    auto [tx, rx] = talvo::async::make_oneshot<int>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_FALSE(tx.send(1));
  }
}

// Wakes do not add up: two notify_one calls leave a single stored wake, and the first try_take
// uses it up.
TEST(Notifier, AWakeGivenBeforeTheWaitIsKeptOnceOnly) {
  talvo::async::Notifier n;
  n.notify_one();
  n.notify_one();
  EXPECT_TRUE(n.try_take());
  EXPECT_FALSE(n.try_take());
  Runtime rt(1);
  n.notify_one();
  rt.block_on(n.wait());  // returns at once: the stored wake
  EXPECT_FALSE(n.try_take());
}

TEST(Select, TheLosingWaitIsCancelledAndLosesNothing) {
  Runtime rt(4);
  auto [tx, rx] = talvo::async::make_channel<int>();
  talvo::async::Notifier n;
  // Many rounds where both sources become ready at about the same time: the
  // loser is cancelled, and whatever it saw is still there afterwards.
  int received = 0, woken = 0;
  std::thread feeder([&, tx = std::move(tx)]() mutable {
    for (int i = 0; i < 200; ++i) {
      tx.send(i);
      n.notify_one();
      if (i % 16 == 0) std::this_thread::sleep_for(100us);
    }
  });
  rt.block_on([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    int expected = 0;
    while (expected < 200) {
      // deferred hands over both waits unstarted. The group starts them together, and wait_for_one
      // cancels the other as soon as one finishes.
      co_await asio::experimental::make_parallel_group(rx.async_ready(ex, asio::experimental::deferred),
                                                       n.async_ready(ex, asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      // Both sources are looked at whichever wait won, since the cancelled one may have become
      // ready too. The numbers must arrive in order from 0, so a lost or repeated value shows up
      // at once.
      if (n.try_take()) ++woken;
      while (auto v = rx.try_receive()) {
        EXPECT_EQ(*v, expected);
        ++expected;
        ++received;
      }
    }
  }());
  feeder.join();
  EXPECT_EQ(received, 200);
  // Wakes merge while one is stored, so 200 notifications can give far fewer; the exact count
  // depends on timing.
  EXPECT_GE(woken, 1);
}

TEST(Semaphore, OnePermitAtATimeReleasedOnEveryPath) {
  Runtime rt(4);
  talvo::async::Semaphore sem;
  std::atomic<int> inside{0}, most{0}, done{0};
  auto worker = [&]() -> asio::awaitable<void> {
    // The permit is a local of the coroutine, so it is held across the wait below and given back
    // when the coroutine ends. Without it, workers would overlap during the 1 ms sleep and push
    // most above 1.
    auto permit = co_await sem.acquire();
    int now = ++inside;
    int prev = most.load();
    while (now > prev && !most.compare_exchange_weak(prev, now)) {
    }
    co_await wait_ms(1);
    --inside;
    ++done;
  };
  std::vector<std::future<void>> all;
  // Each worker gets its own strand, so only the semaphore keeps them from running side by side on
  // the four threads.
  for (int i = 0; i < 8; ++i)
    all.push_back(asio::co_spawn(rt.make_strand(), worker(), asio::use_future));
  for (auto& f : all) f.get();
  EXPECT_EQ(done, 8);
  EXPECT_EQ(most, 1);
  EXPECT_TRUE(sem.try_acquire().has_value());
}
