#pragma once
// The operating system's random source.

#include <cstddef>
#include <cstdint>
#include <span>

namespace talvo::platform {

// Any thread. Fills every byte from the system source. The source is expected
// always to deliver; when it cannot, the process ends with a one-line
// diagnostic rather than fall back to anything weaker or return fewer bytes.
void fill_random(std::span<uint8_t> out);

}  // namespace talvo::platform
