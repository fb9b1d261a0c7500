#include "shell/answer_room.hpp"

#include <mutex>

namespace talvo::shell {
namespace {

// Room for a list of about 300,000 clips, or eight media pieces.
constexpr std::size_t kLargestKept = std::size_t{128} << 20;

template <class Room>
class Kept {
 public:
  Room take() {
    std::lock_guard lock(mutex_);
    Room room = std::move(room_);
    room_ = Room();
    room.clear();
    return room;
  }
  void give_back(Room room) {
    if (room.capacity() > kLargestKept) return;
    std::lock_guard lock(mutex_);
    if (room.capacity() > room_.capacity()) room_ = std::move(room);
  }

 private:
  std::mutex mutex_;
  Room room_;
};

Kept<std::string>& texts() {
  static Kept<std::string> k;
  return k;
}

Kept<Bytes>& bytes() {
  static Kept<Bytes> k;
  return k;
}

}  // namespace

std::string take_answer_text() { return texts().take(); }
void give_back_answer_text(std::string text) { texts().give_back(std::move(text)); }
Bytes take_answer_bytes() { return bytes().take(); }
void give_back_answer_bytes(Bytes b) { bytes().give_back(std::move(b)); }

}  // namespace talvo::shell
