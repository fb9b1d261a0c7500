#pragma once
// Random text for ids, pipe names and session tokens.

#include <cstddef>
#include <string>

namespace talvo {

// Any thread. n bytes of the system random source as 2n lowercase hexadecimal
// digits, in the order drawn; empty for 0. Never gives a partial text.
std::string random_hex(std::size_t n);

}  // namespace talvo
