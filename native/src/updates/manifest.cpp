/*
 * Turns a parsed release feed document into a typed manifest and chooses one download from it.
 * read_manifest proves that no key repeats, then sorts a copy for lookups and fills the manifest
 * field by field; the first problem ends the read with an error, so a caller gets a complete
 * manifest or none. pick_platform tries the keys it is given in order, and platform_keys builds
 * such a list with the more specific key first.
 */
#include "updates/manifest.hpp"

#include <set>

#include "protocol/json/describe.hpp"

namespace talvo::updates {
namespace {

// Recurses through arrays as well as objects, so a repeat inside a platform entry is found too.
// Other values hold no keys and pass.
Result<void> reject_repeated_keys(const json::Value& v) {
  if (v.is_array()) {
    for (const auto& e : v.as_array())
      if (auto r = reject_repeated_keys(e); !r) return r;
    return ok();
  }
  if (!v.is_object()) return ok();
  // A fresh set for each object: "url" at the top level and "url" in a platform entry do not
  // clash.
  std::set<std::string_view> seen;
  for (const auto& [k, e] : v.as_object()) {
    if (!seen.insert(k).second) return Error(json::duplicate_field(k));
    if (auto r = reject_repeated_keys(e); !r) return r;
  }
  return ok();
}

// Absent and null both give an empty optional, while any other non-string is an error. Failure
// sits in the outer Result and absence in the inner optional, so callers test both levels.
Result<std::optional<std::string>> optional_text(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return Error(json::invalid_type(json::describe(*v), "a string"));
  return std::optional<std::string>(v->as_string());
}

bool is_absolute_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(url[0])) return false;
  for (char c : url.substr(0, colon))
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return colon + 1 < url.size();
}

Result<PlatformEntry> read_platform_entry(const json::Value& v) {
  if (!v.is_object()) return Error(json::invalid_type(json::describe(v), "struct RemoteReleaseInner"));
  const auto& o = v.as_object();
  PlatformEntry entry;
  const json::Value* url = o.find("url");
  if (!url) return Error(json::missing_field("url"));
  if (!url->is_string()) return Error(json::invalid_type(json::describe(*url), "a string"));
  if (!is_absolute_url(url->as_string())) return Error("relative URL without a base");
  entry.url = url->as_string();
  const json::Value* sig = o.find("signature");
  if (!sig) return Error(json::missing_field("signature"));
  if (!sig->is_string()) return Error(json::invalid_type(json::describe(*sig), "a string"));
  entry.signature = sig->as_string();
  return entry;
}

// Reads exactly n decimal digits starting at `at`, accepting no sign or blank. `out` is meaningful
// only after a true result, since a failure can leave it partly built.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length test must precede the fixed indexes below. Twenty characters is the shortest valid
  // text: 19 for the date and time, then "Z".
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day))
    return false;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return false;
  // The year 2000 is a leap year and 1900 is not, so 1900-02-29 is refused.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int max_day = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  // Second 60 is let through for leap seconds, in whatever minute it appears.
  if (day < 1 || day > max_day || hour > 23 || minute > 59 || second > 60) return false;
  // Index 19 is the first character after the seconds. A dot there needs at least one digit behind
  // it.
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i >= s.size()) return false;
  if (s[i] == 'Z' || s[i] == 'z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  int oh, om;
  // A numeric offset has exactly six characters, as in "+01:00", and must end the text. Testing
  // the length first keeps s[i + 3] in range.
  return i + 6 == s.size() && digits(s, i + 1, 2, oh) && s[i + 3] == ':' && digits(s, i + 4, 2, om) && oh <= 23 &&
         om <= 59;
}

Result<ReleaseManifest> read_manifest(const json::Value& raw) {
  if (auto r = reject_repeated_keys(raw); !r) return std::move(r).error();
  if (!raw.is_object()) return Error(json::invalid_type(json::describe(raw), "struct RemoteRelease"));
  // No key repeats, so sorting for lookups loses nothing.
  json::Value doc = raw;
  json::normalize(doc);
  const auto& o = doc.as_object();
  ReleaseManifest m;

  const json::Value* version = o.find("version");
  const json::Value* name = o.find("name");
  // The two names are spellings of one field, so giving both is a duplicate even when their values
  // agree or one is null.
  if (version && name) return Error(json::duplicate_field("version"));
  if (!version) version = name;
  if (!version) return Error(json::missing_field("version"));
  if (!version->is_string()) return Error(json::invalid_type(json::describe(*version), "a string"));
  auto parsed = parse_semver(strip_v_prefix(version->as_string()));
  if (!parsed) return std::move(parsed).error();
  m.version = std::move(*parsed);

  auto notes = optional_text(o, "notes");
  if (!notes) return std::move(notes).error();
  m.notes = std::move(*notes);

  auto date = optional_text(o, "pub_date");
  if (!date) return std::move(date).error();
  if (*date && !is_rfc3339_date_time(**date)) return Error("invalid date-time: " + **date);
  m.pub_date = std::move(*date);

  // Null counts as absent and leaves the top-level url in charge, but an empty object counts as
  // present and pick_platform then finds nothing. One malformed entry fails the whole document,
  // even if it belongs to another platform.
  if (const json::Value* p = o.find("platforms"); p && !p->is_null()) {
    if (!p->is_object()) return Error(json::invalid_type(json::describe(*p), "a map"));
    std::vector<std::pair<std::string, PlatformEntry>> entries;
    for (const auto& [key, value] : p->as_object()) {
      auto entry = read_platform_entry(value);
      if (!entry) return std::move(entry).error();
      entries.emplace_back(key, std::move(*entry));
    }
    m.platforms = std::move(entries);
  }
  auto url = optional_text(o, "url");
  if (!url) return std::move(url).error();
  m.url = std::move(*url);
  auto signature = optional_text(o, "signature");
  if (!signature) return std::move(signature).error();
  m.signature = std::move(*signature);
  return m;
}

std::vector<std::string> platform_keys(std::string_view os, std::string_view arch, std::string_view installer_kind) {
  std::string base = std::string(os) + "-" + std::string(arch);
  return {base + "-" + std::string(installer_kind), base};
}

Result<PlatformEntry> pick_platform(const ReleaseManifest& manifest, std::span<const std::string> keys) {
  if (manifest.platforms) {
    // The caller's keys form the outer loop, so their preference decides, not the order of the
    // document.
    for (const auto& key : keys)
      for (const auto& [k, entry] : *manifest.platforms)
        if (k == key) return entry;
    std::string list;
    for (const auto& key : keys) {
      if (!list.empty()) list += ", ";
      list += "\"" + key + "\"";
    }
    return Error("None of the fallback platforms `[" + list + "]` were found in the response `platforms` object");
  }
  if (!manifest.url) return Error("the `url` field was not set on the updater response");
  if (!manifest.signature) return Error("the `signature` field was not set on the updater response");
  return PlatformEntry{*manifest.url, *manifest.signature};
}

}  // namespace talvo::updates
