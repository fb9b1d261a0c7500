// When the pages' processes are asked to collect: only when there is garbage
// worth it (wanted, or enough given to the page), never while the page is in
// use (input or answers, however long that lasts), once per want, and again
// after the next.

#include <gtest/gtest.h>

#include "shell/collect_gate.hpp"

namespace talvo::shell {
namespace {

using namespace std::chrono_literals;
using Clock = CollectGate::Clock;

TEST(CollectGate, AsksOnlyWhenWorthItAndOnceThePageHasBeenLeftAlone) {
  const Clock::time_point t0 = Clock::now();
  CollectGate gate(1000, 3s);

  // Nothing wanted, too little given: never, however quiet.
  gate.given(999);
  EXPECT_FALSE(gate.due(t0 + 60s));

  // Enough given while the page is in use: put off until 3 s without use.
  gate.given(1);
  for (auto at = t0 + 60s; at < t0 + 120s; at += 1s) {
    gate.busy(at);
    EXPECT_FALSE(gate.due(at + 2s));
  }
  EXPECT_FALSE(gate.due(t0 + 121s));
  EXPECT_TRUE(gate.due(t0 + 122s));

  // Asked once: what was given is counted afresh, and a want asks again once.
  EXPECT_FALSE(gate.due(t0 + 200s));
  gate.given(999);
  EXPECT_FALSE(gate.due(t0 + 201s));
  gate.want();
  gate.want();
  EXPECT_TRUE(gate.due(t0 + 202s));
  EXPECT_FALSE(gate.due(t0 + 203s));

  // Use reported late (an older time) does not move the quiet back.
  gate.want();
  gate.busy(t0 + 300s);
  gate.busy(t0 + 250s);
  EXPECT_FALSE(gate.due(t0 + 302s));
  EXPECT_TRUE(gate.due(t0 + 303s));
}

TEST(CollectGate, NeverInUseItAsksAtOnce) {
  CollectGate gate(1000, 3s);
  gate.want();
  EXPECT_TRUE(gate.due(Clock::now()));
}

}  // namespace
}  // namespace talvo::shell
