#include "util/kept_room.hpp"

#include <malloc.h>

#include <algorithm>
#include <vector>

namespace talvo::util {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<detail::RoomBase*> rooms;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

namespace detail {

RoomBase::RoomBase() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.rooms.push_back(this);
}

RoomBase::~RoomBase() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase(r.rooms, this);
}

}  // namespace detail

std::size_t release_rooms_unused_since(Clock::time_point before) {
  std::size_t released = 0;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto* room : r.rooms) released += room->release_if_unused_since(before);
  }
  // The rooms went back to the allocator; what it now holds free in its
  // heaps (the pieces of an answer's making, a list's rows) goes back too.
  if (released > 0) ::malloc_trim(0);
  return released;
}

}  // namespace talvo::util
