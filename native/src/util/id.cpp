/*
 * Builds record ids by putting a fixed-width hexadecimal time in front of random text, new_id()
 * supplying the current clock and four random bytes.
 */
#include "util/id.hpp"

#include <cstdint>
#include <cstdio>

#include "util/random.hpp"

namespace talvo {

std::string make_id(std::chrono::system_clock::time_point at, std::string_view random_part) {
  using namespace std::chrono;
  auto since = at.time_since_epoch();
  uint64_t millis = 0;
  if (since.count() > 0) {
    // Whole milliseconds, the rest dropped.
    millis = static_cast<uint64_t>(duration_cast<milliseconds>(since).count());
  }
  char head[32];
  // The zero padding makes text order follow time order: 255 ms becomes "00000000000ff".
  std::snprintf(head, sizeof head, "%013llx", static_cast<unsigned long long>(millis));
  std::string out(head);
  out.append(random_part);
  return out;
}

std::string new_id() { return make_id(std::chrono::system_clock::now(), random_hex(4)); }

}  // namespace talvo
