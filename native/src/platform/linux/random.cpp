/*
 * Fills a buffer from getrandom, looping because one call may deliver fewer bytes than asked; an
 * empty buffer makes no call.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talvo::platform {

void fill_random(std::span<uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so EIO stands in for the message.
    int err = n < 0 ? errno : EIO;
    std::fprintf(stderr, "aleatorio: el sistema no dio bytes aleatorios: %s\n", std::strerror(err));
    std::abort();
  }
}

}  // namespace talvo::platform
