#pragma once
// The HTTP Range header, as far as media players use it: one byte range.

#include <cstdint>
#include <string_view>

namespace talvo::shell {

struct RangeRequest {
  enum class Kind {
    Whole,          // no header, or one we ignore (several ranges, other units, bad syntax): 200
    Partial,        // 206 with [first, last]
    Unsatisfiable,  // 416
  };
  Kind kind = Kind::Whole;
  uint64_t first = 0, last = 0;  // inclusive
};

// `header` is the Range value (empty when absent), `size` the file's length.
RangeRequest parse_range(std::string_view header, uint64_t size);

}  // namespace talvo::shell
