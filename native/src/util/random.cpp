/*
 * Draws all n bytes from the platform source in one call and writes each high half first, so 0x3A
 * becomes "3a".
 */
#include "util/random.hpp"

#include <vector>

#include "platform/random.hpp"

namespace talvo {

std::string random_hex(std::size_t n) {
  if (n == 0) return {};
  std::vector<uint8_t> bytes(n);
  platform::fill_random(bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace talvo
