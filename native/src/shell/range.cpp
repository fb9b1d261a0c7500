/*
 * Reads a Range header against a file size and gives the single byte span to send, with both ends
 * inclusive. Headers it cannot use yield the default request, while a well-formed range that
 * selects no byte is reported as unsatisfiable.
 */
#include "shell/range.hpp"

#include <charconv>
#include <optional>

namespace talvo::shell {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The digits must fill the whole text; a sign, stray characters or a value too big for 64 bits
  // give no number.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

RangeRequest parse_range(std::string_view header, uint64_t size) {
  RangeRequest whole;
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size()) return whole;
  for (std::size_t i = 0; i < kUnit.size(); ++i)
    if ((header[i] | 0x20) != kUnit[i] && header[i] != kUnit[i]) return whole;
  auto spec = trim(header.substr(kUnit.size()));
  // Several ranges would need a multipart answer; the whole file is a valid reply.
  if (spec.find(',') != std::string_view::npos) return whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  auto a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));

  RangeRequest r;
  r.kind = RangeRequest::Kind::Partial;
  if (a.empty()) {  // the last n bytes
    auto n = number(b);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {RangeRequest::Kind::Unsatisfiable, 0, 0};
    // With size 1000, "-200" gives 800 to 999, and "-5000" is cut to the whole file instead of
    // wrapping below zero.
    r.first = *n >= size ? 0 : size - *n;
    r.last = size - 1;
    return r;
  }
  auto first = number(a);
  if (!first) return whole;
  std::optional<uint64_t> last;
  if (!b.empty()) {
    last = number(b);
    // Tested before the size, so "2000-10" on 1000 bytes is ignored, not unsatisfiable.
    if (!last || *last < *first) return whole;
  }
  if (*first >= size) return {RangeRequest::Kind::Unsatisfiable, 0, 0};
  r.first = *first;
  // `size` is above `first` here, so size - 1 cannot wrap. With size 1000, "500-" and "500-4999"
  // both end at 999.
  r.last = last && *last < size ? *last : size - 1;
  return r;
}

}  // namespace talvo::shell
