/*
 * Parses semantic versions strictly, writes them back as text and orders them. parse_semver cuts
 * off the build part, then the pre-release part, and checks what remains as three numbers; both
 * suffixes are kept as plain text. compare splits those suffixes again at their dots and relies on
 * the parser's rules, above all that numeric pre-release identifiers have no leading zeros. A
 * SemVer filled in by hand must keep the same rules to be ordered correctly.
 */
#include "updates/semver.hpp"

#include <charconv>
#include <vector>

namespace talvo::updates {
namespace {

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty text as well, so callers rule that case out themselves.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Empty segments are kept, so callers can reject them: "a..b" gives "a", "" and "b". Even an empty
// text gives one (empty) part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

Result<uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (s.empty()) return Error("empty string, expected a semver version");
  if (!all_digits(s)) return Error("unexpected character in " + std::string(what) + " version number");
  if (s.size() > 1 && s[0] == '0') return Error("invalid leading zero in " + std::string(what) + " version number");
  uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // Only digits are left at this point, so a failure here means overflow: 18446744073709551615 is
  // accepted and 18446744073709551616 is not.
  if (ec != std::errc() || ptr != s.data() + s.size())
    return Error("value of " + std::string(what) + " version number exceeds u64::MAX");
  return n;
}

Result<void> check_identifiers(std::string_view s, bool pre) {
  const char* what = pre ? "pre-release" : "build metadata";
  for (auto part : split_dots(s)) {
    if (part.empty()) return Error(std::string("empty identifier segment in ") + what);
    for (char c : part)
      if (!is_ident_char(c)) return Error(std::string("unexpected character in ") + what);
    // A leading zero matters only in purely numeric pre-release identifiers: "01" is refused,
    // while "0" and "0a" pass. Build identifiers may be "01", which is why compare_build strips
    // zeros.
    if (pre && part.size() > 1 && part[0] == '0' && all_digits(part))
      return Error("invalid leading zero in pre-release identifier");
  }
  return ok();
}

int cmp_u64(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Compares by byte value, so capitals sort before small letters: "Beta" comes before "alpha".
int cmp_text(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Precedence of pre-release parts: none ranks above any; identifiers compare
// numerically when both are numbers, numbers rank below words, and a longer
// list wins when every earlier identifier is equal.
int compare_pre(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  auto as = split_dots(a), bs = split_dots(b);
  for (std::size_t i = 0; i < as.size() && i < bs.size(); ++i) {
    bool an = all_digits(as[i]), bn = all_digits(bs[i]);
    int c = 0;
    // Without leading zeros the longer number is the larger, and equal lengths compare as text.
    // Numbers of any length thus work without overflow: "rc.2" ranks below "rc.10" because 1 digit
    // is fewer than 2.
    if (an && bn) c = as[i].size() != bs[i].size() ? cmp_u64(as[i].size(), bs[i].size()) : cmp_text(as[i], bs[i]);
    else if (an != bn) c = an ? -1 : 1;
    else c = cmp_text(as[i], bs[i]);
    if (c != 0) return c;
  }
  // Reached when the shared identifiers are all equal, so "rc" ranks below "rc.1".
  return cmp_u64(as.size(), bs.size());
}

// The build part only breaks ties: none ranks lowest; numeric identifiers
// compare by value and then by length (so "01" follows "1"), numbers rank below
// words, and a longer list wins when every earlier identifier is equal.
int compare_build(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  auto as = split_dots(a), bs = split_dots(b);
  for (std::size_t i = 0; i < as.size() && i < bs.size(); ++i) {
    bool an = all_digits(as[i]), bn = all_digits(bs[i]);
    int c = 0;
    if (an && bn) {
      // Strips leading zeros, so "007" becomes "7". For "000" the search finds nothing, min falls
      // back to the length, and the empty rest ranks below every other number.
      auto av = as[i].substr(std::min(as[i].find_first_not_of('0'), as[i].size()));
      auto bv = bs[i].substr(std::min(bs[i].find_first_not_of('0'), bs[i].size()));
      c = av.size() != bv.size() ? cmp_u64(av.size(), bv.size()) : cmp_text(av, bv);
      // Equal values may still differ in zeros. Deciding by length keeps a result of 0 for
      // identical texts.
      if (c == 0) c = cmp_u64(as[i].size(), bs[i].size());
    } else if (an != bn) {
      c = an ? -1 : 1;
    } else {
      c = cmp_text(as[i], bs[i]);
    }
    if (c != 0) return c;
  }
  return cmp_u64(as.size(), bs.size());
}

}  // namespace

// A capital "V" stays, and parse_semver then refuses the text.
std::string_view strip_v_prefix(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return Error("empty string, expected a semver version");
  SemVer v;
  std::string_view core = text;
  // The build part must go first because it may contain a dash: in "1.0.0+a-b" the dash belongs to
  // the build, and searching for it first would invent a pre-release part.
  auto plus = core.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (v.build.empty()) return Error("empty identifier segment in build metadata");
    core = core.substr(0, plus);
  }
  auto dash = core.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (v.pre.empty()) return Error("empty identifier segment in pre-release");
    core = core.substr(0, dash);
  }
  auto nums = split_dots(core);
  if (nums.size() != 3) return Error("unexpected end of input while parsing version number, expected major.minor.patch");
  static constexpr std::string_view kNames[] = {"major", "minor", "patch"};
  uint64_t* slots[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(nums[i], kNames[i]);
    if (!n) return std::move(n).error();
    *slots[i] = *n;
  }
  if (!v.pre.empty())
    if (auto r = check_identifiers(v.pre, true); !r) return std::move(r).error();
  if (!v.build.empty())
    if (auto r = check_identifiers(v.build, false); !r) return std::move(r).error();
  return v;
}

std::string to_text(const SemVer& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) out += "-" + v.pre;
  if (!v.build.empty()) out += "+" + v.build;
  return out;
}

// The first difference decides. For 1.2.3-rc.1 against 1.2.3 the numbers tie and compare_pre
// returns -1, so the release is the newer one.
int compare(const SemVer& a, const SemVer& b) {
  if (int c = cmp_u64(a.major, b.major)) return c;
  if (int c = cmp_u64(a.minor, b.minor)) return c;
  if (int c = cmp_u64(a.patch, b.patch)) return c;
  if (int c = compare_pre(a.pre, b.pre)) return c;
  return compare_build(a.build, b.build);
}

}  // namespace talvo::updates
