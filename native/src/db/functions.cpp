#include "db/functions.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace talvo::db {
namespace {

// One character of the set as the built-in function splits it: a byte below
// 0xC0 alone, or a byte from 0xC0 up with every continuation byte after it.
struct SetCharacter {
  const unsigned char* bytes;
  std::size_t length;
  int index;  // place in the set: where several match, the first one counts
};

// The characters of the set. Single bytes (every character of an ASCII set)
// are kept as a table of their first place in the set, filled only for the
// bytes the set holds; longer characters in the set's order.
class TrimSet {
 public:
  explicit TrimSet(const unsigned char* set) {
    for (const unsigned char* z = set; *z; ++count_) {
      const unsigned char* start = z;
      if (*z++ >= 0xC0) {
        while ((*z & 0xC0) == 0x80) ++z;
      }
      auto length = static_cast<std::size_t>(z - start);
      if (length > 1) {
        longer_.push_back({start, length, count_});
      } else if (!has(*start)) {
        present_[*start >> 6] |= uint64_t{1} << (*start & 63);
        first_[*start] = count_;
      }
    }
  }

  bool empty() const { return count_ == 0; }

  // Length of the character of the set that the first n bytes of `in` end
  // with, the first such in the set's order; 0 when none.
  std::size_t match_at_end(const unsigned char* in, std::size_t n) const {
    unsigned char last = in[n - 1];
    int best = has(last) ? first_[last] : INT_MAX;
    for (const SetCharacter& c : longer_) {
      if (c.index >= best) break;
      if (c.length <= n && std::memcmp(in + n - c.length, c.bytes, c.length) == 0) return c.length;
    }
    return best == INT_MAX ? 0 : 1;
  }

 private:
  bool has(unsigned char b) const { return (present_[b >> 6] >> (b & 63)) & 1; }

  int count_ = 0;
  uint64_t present_[4] = {};
  std::array<int, 256> first_;  // valid where present_ says so
  std::vector<SetCharacter> longer_;
};

// rtrim(X, Y) with Y given: the built-in removes, while the text is not empty,
// the first character of Y (in Y's order) that the text ends with.
void rtrim_with_set(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  const unsigned char* in = sqlite3_value_text(argv[0]);
  if (!in) return;
  std::size_t n = static_cast<unsigned>(sqlite3_value_bytes(argv[0]));
  const unsigned char* set = sqlite3_value_text(argv[1]);
  if (!set) return;
  TrimSet chars(set);
  if (!chars.empty()) {
    while (n > 0) {
      std::size_t length = chars.match_at_end(in, n);
      if (length == 0) break;
      n -= length;
    }
  }
  sqlite3_result_text(context, reinterpret_cast<const char*>(in), static_cast<int>(n), SQLITE_TRANSIENT);
}

}  // namespace

Result<void> add_functions(sqlite3* connection) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (sqlite3_create_function_v2(connection, "rtrim", 2, kFlags, nullptr, rtrim_with_set, nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    return Error(sqlite3_errmsg(connection));
  return ok();
}

}  // namespace talvo::db
