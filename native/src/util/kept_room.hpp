#pragma once
// Memory for large transfers kept from one call to the next, and given back
// once it has lain unused for a while.
//
// A clip list of a large library is tens of megabytes of text. Written into
// fresh memory on every call, each page has to be mapped and cleared by the
// kernel again (a page fault every 4 KiB, which costs more than writing the
// data, and far more under some virtual machines). So the room a large
// transfer leaves behind is kept, the largest one given back, up to a
// limit, and taken by the next transfer of its kind. While the library is
// browsed the room serves every call; once nothing has used it for a while,
// release_idle_rooms() gives it back to the system (the shell calls it from
// a timer), and the next call maps its room afresh.
//
// Thread rules: any thread.

#include <chrono>
#include <cstddef>
#include <mutex>

namespace talvo::util {

using Clock = std::chrono::steady_clock;

namespace detail {
// Every kept room, for release_idle_rooms().
class RoomBase {
 public:
  RoomBase();
  virtual ~RoomBase();
  RoomBase(const RoomBase&) = delete;
  RoomBase& operator=(const RoomBase&) = delete;
  // Drops the room if it was given back before `before`; its bytes, else 0.
  virtual std::size_t release_if_unused_since(Clock::time_point before) = 0;
};
}  // namespace detail

// Room: a std::string or std::vector of bytes.
template <class Room>
class KeptRoom final : public detail::RoomBase {
 public:
  explicit KeptRoom(std::size_t largest_kept) : largest_kept_(largest_kept) {}

  // An empty room with the capacity of the largest given back since the last
  // take (none when nothing was given back).
  Room take() {
    std::lock_guard lock(mutex_);
    Room room = std::move(room_);
    room_ = Room();
    room.clear();
    return room;
  }

  void give_back(Room room) {
    if (room.capacity() > largest_kept_) return;
    std::lock_guard lock(mutex_);
    used_ = Clock::now();
    if (room.capacity() > room_.capacity()) room_ = std::move(room);
  }

  std::size_t release_if_unused_since(Clock::time_point before) override {
    Room dropped;
    {
      std::lock_guard lock(mutex_);
      // (A string holds a few bytes in itself: no room of its own.)
      if (room_.capacity() <= Room().capacity() || used_ >= before) return 0;
      dropped.swap(room_);
    }
    return dropped.capacity();
  }

 private:
  std::mutex mutex_;
  Room room_;
  Clock::time_point used_{};
  const std::size_t largest_kept_;
};

// Gives back to the system every kept room unused since `before`, and the
// free memory the allocator holds when any went. Its bytes.
std::size_t release_rooms_unused_since(Clock::time_point before);
// The same for every room unused for `idle` or longer.
inline std::size_t release_idle_rooms(Clock::duration idle) { return release_rooms_unused_since(Clock::now() - idle); }

}  // namespace talvo::util
