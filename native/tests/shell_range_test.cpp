/*
 * Checks how a Range header and a file size become a whole, partial or unsatisfiable answer, with
 * positions counted from zero and the last byte included.
 */
#include <gtest/gtest.h>

#include "shell/range.hpp"

namespace talvo::shell {
namespace {

using K = RangeRequest::Kind;

// A header that is not one well-formed byte range gives the whole file, while a well-formed range
// that covers no byte is unsatisfiable. With 100 bytes the last position is 99, so bytes=99-99 is
// one byte and bytes=100- is none.
TEST(Range, SingleByteRangesAsMediaPlayersSendThem) {
  struct Case {
    const char* header;
    uint64_t size;
    K kind;
    uint64_t first, last;
  } cases[] = {
      {"", 100, K::Whole, 0, 0},
      {"bytes=0-", 100, K::Partial, 0, 99},
      {"bytes=0-9", 100, K::Partial, 0, 9},
      {"bytes=10-19", 100, K::Partial, 10, 19},
      {"bytes=90-500", 100, K::Partial, 90, 99},   // end past the file is clipped
      {"bytes=99-99", 100, K::Partial, 99, 99},
      {"bytes=-10", 100, K::Partial, 90, 99},      // the last ten bytes
      {"bytes=-500", 100, K::Partial, 0, 99},
      {" bytes=5-6 ", 100, K::Partial, 5, 6},
      {"bytes = 5-6", 100, K::Whole, 0, 0},
      {"Bytes=1-2", 100, K::Partial, 1, 2},
      {"bytes=100-", 100, K::Unsatisfiable, 0, 0},
      {"bytes=200-300", 100, K::Unsatisfiable, 0, 0},
      {"bytes=-0", 100, K::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, K::Unsatisfiable, 0, 0},
      {"bytes=5-4", 100, K::Whole, 0, 0},          // malformed: ignored
      {"bytes=0-1,5-6", 100, K::Whole, 0, 0},      // several ranges: the whole file
      {"items=0-1", 100, K::Whole, 0, 0},
      {"bytes=a-b", 100, K::Whole, 0, 0},
      {"bytes=-", 100, K::Whole, 0, 0},
      {"bytes=18446744073709551616-", 100, K::Whole, 0, 0},  // overflow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto r = parse_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind);
    // The zeros in the other rows are fillers, since positions are compared for partial answers
    // only.
    if (c.kind == K::Partial) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

}  // namespace
}  // namespace talvo::shell
