// Rooms of large answers: the largest given back is the next one taken, one
// too large is never kept, and a room unused for a while goes back to the
// system while one in use stays.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "util/kept_room.hpp"

namespace talvo::util {
namespace {

std::string with_room(std::size_t capacity) {
  std::string s;
  s.reserve(capacity);
  s = "leftovers";
  return s;
}

TEST(KeptRoom, TheLargestRoomGivenBackIsTakenNextAndEmpty) {
  KeptRoom<std::string> kept(1 << 20);
  EXPECT_EQ(kept.take().capacity(), std::string().capacity());
  kept.give_back(with_room(4096));
  kept.give_back(with_room(100000));
  kept.give_back(with_room(8192));
  kept.give_back(with_room(2 << 20));  // above the limit: not kept
  std::string room = kept.take();
  EXPECT_TRUE(room.empty());
  EXPECT_GE(room.capacity(), 100000u);
  EXPECT_LT(room.capacity(), std::size_t{2} << 20);
  EXPECT_EQ(kept.take().capacity(), std::string().capacity()) << "taken once";
}

TEST(KeptRoom, OnlyRoomsUnusedSinceTheMomentGoBack) {
  KeptRoom<std::string> used(1 << 20), idle(1 << 20);
  idle.give_back(with_room(200000));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto moment = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  used.give_back(with_room(300000));
  std::size_t released = release_rooms_unused_since(moment);
  EXPECT_GE(released, 200000u);
  EXPECT_LT(released, 300000u);
  EXPECT_LT(idle.take().capacity(), 200000u);
  EXPECT_GE(used.take().capacity(), 300000u);
  EXPECT_EQ(release_rooms_unused_since(Clock::now()), 0u) << "nothing left to give back";
}

}  // namespace
}  // namespace talvo::util
