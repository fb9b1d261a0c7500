#pragma once
// The release feed document: which version is offered, its notes and date,
// and where each platform's installer and its signature are.
//
//   {"version": "v0.3.0", "notes": "...", "pub_date": "2026-01-02T10:00:00Z",
//    "platforms": {"linux-x86_64-run": {"url": "https://...", "signature": "<base64>"}}}
//
// "name" may stand for "version" (not both); without "platforms" the top-level
// "url" and "signature" serve every platform. A key given twice anywhere makes
// the document invalid, so a tampered copy cannot smuggle a second value past a
// reader that keeps the first one.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/json/value.hpp"
#include "updates/semver.hpp"
#include "util/error.hpp"

namespace talvo::updates {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Present and not null: the per-platform entries, in key order.
  std::optional<std::vector<std::pair<std::string, PlatformEntry>>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// Reads a document parsed with json::parse_raw (members in text order, repeats kept).
Result<ReleaseManifest> read_manifest(const json::Value& raw);

// The platform keys tried in order: os-arch-kind, then os-arch.
std::vector<std::string> platform_keys(std::string_view os, std::string_view arch, std::string_view installer_kind);

// The download for this platform: the first key present in `platforms`, or the
// top-level url and signature when the document has no platforms.
Result<PlatformEntry> pick_platform(const ReleaseManifest& manifest, std::span<const std::string> keys);

// An RFC 3339 date-time (2026-01-02T10:00:00Z, 2026-01-02t10:00:00.5+01:00).
bool is_rfc3339_date_time(std::string_view text);

}  // namespace talvo::updates
