#include "shell/answer_room.hpp"

#include "util/kept_room.hpp"

namespace talvo::shell {
namespace {

// Room for a list of about 200,000 clips, or eight media pieces.
constexpr std::size_t kLargestKept = std::size_t{128} << 20;

util::KeptRoom<std::string>& texts() {
  static util::KeptRoom<std::string> k(kLargestKept);
  return k;
}

util::KeptRoom<Bytes>& bytes() {
  static util::KeptRoom<Bytes> k(kLargestKept);
  return k;
}

}  // namespace

std::string take_answer_text() { return texts().take(); }
void give_back_answer_text(std::string text) { texts().give_back(std::move(text)); }
Bytes take_answer_bytes() { return bytes().take(); }
void give_back_answer_bytes(Bytes b) { bytes().give_back(std::move(b)); }

}  // namespace talvo::shell
