// The gate that holds start-up work until the page's first list is in.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "app/start_gate.hpp"

namespace {

using talvo::app::StartGate;

TEST(StartGate, WhatWaitsRunsOnceWhenOpenedAndLaterWorkAtOnce) {
  auto gate = std::make_shared<StartGate>();
  int first = 0, second = 0, late = 0;
  gate->then([&] { ++first; });
  gate->then([&] { ++second; });
  EXPECT_EQ(first + second, 0);
  gate->open();
  gate->open();  // a second list, or the time limit after the list
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  gate->then([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(StartGate, TheTimeLimitOpensItAndAnOpenedGateOrAnEndedOneIgnoresIt) {
  asio::io_context io;
  auto gate = std::make_shared<StartGate>();
  int ran = 0;
  gate->then([&] { ++ran; });
  gate->open_after(io.get_executor(), std::chrono::milliseconds(1));
  io.run();
  EXPECT_TRUE(gate->is_open());
  EXPECT_EQ(ran, 1);

  // Opened by the list first: the limit adds nothing.
  auto listed = std::make_shared<StartGate>();
  int again = 0;
  listed->then([&] { ++again; });
  listed->open_after(io.get_executor(), std::chrono::milliseconds(1));
  listed->open();
  io.restart();
  io.run();
  EXPECT_EQ(again, 1);

  // A gate that went before its limit: the timer finds nothing to open.
  auto gone = std::make_shared<StartGate>();
  gone->open_after(io.get_executor(), std::chrono::milliseconds(1));
  gone.reset();
  io.restart();
  io.run();
}

}  // namespace
