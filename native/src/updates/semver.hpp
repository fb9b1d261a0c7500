#pragma once
// Semantic versions (major.minor.patch[-pre][+build]) as release feeds and our
// own version use them. Parsing is strict: numbers without leading zeros,
// identifiers of [0-9A-Za-z-] only, none empty.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace talvo::updates {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;    // without the leading "-"; empty when none
  std::string build;  // without the leading "+"; empty when none
};

Result<SemVer> parse_semver(std::string_view text);

// Drops every leading "v", as feeds and signed comments may write them.
std::string_view strip_v_prefix(std::string_view text);

// The canonical text: major.minor.patch, then "-pre" and "+build" when present.
std::string to_text(const SemVer& v);

// Orders by the numbers, then the pre-release part by precedence (a version
// without one is greater), then the build part as the last tie-break, so two
// versions compare equal only when their texts are equal.
int compare(const SemVer& a, const SemVer& b);

}  // namespace talvo::updates
