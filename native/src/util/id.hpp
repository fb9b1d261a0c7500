#pragma once
// Record ids: 21 lowercase hexadecimal characters, the creation time in Unix
// milliseconds padded to 13 digits, then four random bytes. Ids of later
// milliseconds sort later as text; within one millisecond they have no order.

#include <chrono>
#include <string>
#include <string_view>

namespace talvo {

// Any thread. A new id from the wall clock; never fails.
std::string new_id();

// The id for a given moment and random part (8 hex digits); a moment before
// 1970 counts as 0. For callers that hold their own clock.
std::string make_id(std::chrono::system_clock::time_point at, std::string_view random_part);

}  // namespace talvo
