// Versions, the release feed document and platform choice.
#include <gtest/gtest.h>

#include "protocol/json/reader.hpp"
#include "updates/manifest.hpp"
#include "updates/semver.hpp"

using namespace talvo;
using namespace talvo::updates;

// Round trip: each text must parse and print back byte for byte, so parsing may not normalise
// anything. The largest number, 18446744073709551615, is 2^64 - 1, the top of an unsigned 64-bit
// integer; the next test refuses the value one above it.
TEST(SemVer, ParsesAndPrintsCanonicalText) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"0.2.2", "0.2.2"},
      {"1.0.0-alpha.1", "1.0.0-alpha.1"},
      {"1.0.0+build.5", "1.0.0+build.5"},
      {"1.0.0-rc.1+exp.sha.5114f85", "1.0.0-rc.1+exp.sha.5114f85"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"1.0.0+001", "1.0.0+001"},  // leading zeros are fine in build identifiers
  };
  for (auto [in, out] : cases) {
    SCOPED_TRACE(in);
    auto v = parse_semver(in);
    // A failed ASSERT leaves the test here, because the next line dereferences v.
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(to_text(*v), out);
  }
}

TEST(SemVer, RejectsWhatIsNotASemanticVersion) {
  // The pairs with the accepted list matter: "1.2.3-01" fails because a numeric pre-release
  // identifier may not start with zero, while "1.0.0+001" passes as a build identifier. Spaces are
  // not trimmed and a "v" is not skipped, so callers have to strip the prefix first.
  for (const char* in : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+", "1.2.3-01",
                         "1.2.3-a..b", "1.2.3-a_b", "v1.2.3", " 1.2.3", "1.2.3 ", "18446744073709551616.0.0",
                         "a.b.c", "1.2.-3"}) {
    SCOPED_TRACE(in);
    EXPECT_FALSE(parse_semver(in));
  }
}

TEST(SemVer, StripsEveryLeadingV) {
  // The prefix is removed repeatedly, but only in lower case: "V0.3.0" comes back unchanged, and a
  // text without the prefix is left alone.
  EXPECT_EQ(strip_v_prefix("vvv0.3.0"), "0.3.0");
  EXPECT_EQ(strip_v_prefix("0.3.0"), "0.3.0");
  EXPECT_EQ(strip_v_prefix("V0.3.0"), "V0.3.0");
}

// Build identifiers take part in this order, although the SemVer standard ignores them for
// precedence. Numeric identifiers compare as numbers, so "-2" comes before "-10", and they sort
// before words, so "-10" comes before "-alpha". A release follows all its pre-releases and
// precedes its own builds. When two numeric build identifiers have the same value, the one with
// more leading zeros is greater: "+1", then "+01", then "+2".
TEST(SemVer, OrdersByNumbersThenPreReleaseThenBuild) {
  // Each version is strictly less than the next one.
  const char* ascending[] = {
      "0.2.2",         "0.2.3-0",      "0.2.3-1",     "0.2.3-2",         "0.2.3-10",    "0.2.3-alpha",
      "0.2.3-alpha.1", "0.2.3-alpha.beta", "0.2.3-beta", "0.2.3-beta.2", "0.2.3-beta.11", "0.2.3-rc.1",
      "0.2.3",         "0.2.3+0",      "0.2.3+1",     "0.2.3+01",        "0.2.3+2",     "0.2.3+10",
      "0.2.3+a",       "0.2.3+a.1",    "0.2.10",      "0.10.0",          "1.0.0",       "2.0.0",
  };
  // Stopping at i + 1 keeps the second index inside the array. Just neighbours are compared, so a
  // new version must be inserted at its exact place in the list.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    auto a = parse_semver(ascending[i]);
    auto b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    // Checking both directions and the version against itself catches a comparison that answers
    // the same sign whichever way it is asked.
    EXPECT_LT(compare(*a, *b), 0);
    EXPECT_GT(compare(*b, *a), 0);
    EXPECT_EQ(compare(*a, *a), 0);
  }
}

namespace {
// The raw parse keeps repeated keys, which read_manifest needs in order to report a duplicate
// field. Syntax errors and manifest errors come back through the same Result.
Result<ReleaseManifest> read(std::string_view text) {
  auto doc = json::parse_raw(text);
  if (!doc) return std::move(doc).error();
  return read_manifest(*doc);
}
}  // namespace

TEST(Manifest, ReadsEveryField) {
  // The "v" is dropped from the version, the date stays the text that was sent, and the unknown
  // key "extra" is ignored rather than refused.
  auto m = read(R"({"version":"v0.3.0-beta.1","notes":"Fixes","pub_date":"2026-01-02T10:00:00.25+01:00",
      "platforms":{"linux-x86_64-run":{"url":"https://h/a.run","signature":"c2ln"}},"extra":[1,2]})");
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_EQ(to_text(m->version), "0.3.0-beta.1");
  EXPECT_EQ(m->notes, "Fixes");
  EXPECT_EQ(m->pub_date, "2026-01-02T10:00:00.25+01:00");
  ASSERT_TRUE(m->platforms);
  ASSERT_EQ(m->platforms->size(), 1u);
  EXPECT_EQ((*m->platforms)[0].second.url, "https://h/a.run");
}

TEST(Manifest, NameStandsForVersionAndNullsCountAsAbsent) {
  // A null `platforms` leaves the optional empty instead of giving an empty list. The difference
  // matters to pick_platform, which turns to the top-level url when there is no platforms object.
  auto m = read(R"({"name":"1.0.0","notes":null,"pub_date":null,"platforms":null,"url":"https://h/x","signature":"s"})");
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_EQ(to_text(m->version), "1.0.0");
  EXPECT_FALSE(m->notes);
  EXPECT_FALSE(m->platforms);
}

TEST(Manifest, RejectsInvalidDocuments) {
  // `name` and `version` fill the same field, so giving both is a duplicate reported under
  // `version`, even with equal values. A null error means that the document must fail but its
  // message is not pinned.
  struct Case { const char* text; const char* error; } cases[] = {
      {R"({"version":"1.0.0","version":"1.0.1"})", "duplicate field `version`"},
      {R"({"version":"1.0.0","name":"1.0.0"})", "duplicate field `version`"},
      {R"({"version":"1.0.0","platforms":{"a":{"url":"https://x","url":"https://y","signature":"s"}}})",
       "duplicate field `url`"},
      {R"({"version":"1.0.0","notes":"a","notes":"b"})", "duplicate field `notes`"},
      {R"({"notes":"a"})", "missing field `version`"},
      {R"({"version":1})", "invalid type: integer `1`, expected a string"},
      {R"({"version":"1.0"})", nullptr},
      {R"({"version":"1.0.0","pub_date":"yesterday"})", "invalid date-time: yesterday"},
      {R"({"version":"1.0.0","platforms":{"a":{"signature":"s"}}})", "missing field `url`"},
      {R"({"version":"1.0.0","platforms":{"a":{"url":"https://x"}}})", "missing field `signature`"},
      {R"({"version":"1.0.0","platforms":{"a":{"url":"/relative","signature":"s"}}})", "relative URL without a base"},
      {R"({"version":"1.0.0","platforms":[]})", "invalid type: sequence, expected a map"},
      {R"([1])", nullptr},
  };
  for (auto [text, error] : cases) {
    SCOPED_TRACE(text);
    auto m = read(text);
    ASSERT_FALSE(m);
    if (error) {
      EXPECT_EQ(m.error().to_string(), error);
    }
  }
}

TEST(Manifest, ChecksPublicationDates) {
  // Lower-case "t" and "z", a space as separator, second 60 and a long fraction all pass.
  for (const char* ok : {"2026-01-02T10:00:00Z", "2024-02-29t23:59:60z", "2026-01-02 10:00:00-05:30",
                         "2026-12-31T00:00:00.123456789+00:00"}) {
    SCOPED_TRACE(ok);
    EXPECT_TRUE(is_rfc3339_date_time(ok));
  }
  // Each text breaks one rule: no time, no offset, 29 February in a year that is not a leap year,
  // month 13, hour 24, a dot without digits, an offset without its colon, and text after the end.
  for (const char* bad : {"2026-01-02", "2026-01-02T10:00:00", "2025-02-29T10:00:00Z", "2026-13-01T00:00:00Z",
                          "2026-01-02T24:00:00Z", "2026-01-02T10:00:00.Z", "2026-01-02T10:00:00+0100",
                          "2026-01-02T10:00:00Zjunk"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_rfc3339_date_time(bad));
  }
}

TEST(Manifest, PicksThePlatformByKeyOrder) {
  // Keys run from the most specific to the most general, and pick_platform tries them in that
  // order.
  auto keys = platform_keys("windows", "x86_64", "nsis");
  ASSERT_EQ(keys, (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  struct Case { const char* doc; const char* url; } cases[] = {
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://b","signature":"s"},
          "windows-x86_64-nsis":{"url":"https://a","signature":"s"}}})", "https://a"},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://b","signature":"s"}}})", "https://b"},
      {R"({"version":"1.0.0","url":"https://top","signature":"s",
          "platforms":{"windows-x86_64":{"url":"https://b","signature":"s"}}})", "https://b"},
      {R"({"version":"1.0.0","url":"https://top","signature":"s"})", "https://top"},
  };
  for (auto [doc, url] : cases) {
    SCOPED_TRACE(doc);
    auto m = read(doc);
    ASSERT_TRUE(m);
    auto entry = pick_platform(*m, keys);
    ASSERT_TRUE(entry) << entry.error().to_string();
    EXPECT_EQ(entry->url, url);
  }
}

TEST(Manifest, NamesWhatIsMissingForThePlatform) {
  auto keys = platform_keys("windows", "x86_64", "nsis");
  struct Case { const char* doc; const char* error; } cases[] = {
      {R"({"version":"1.0.0","url":"https://top","signature":"s","platforms":{"darwin-aarch64":{"url":"https://m","signature":"s"}}})",
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
       "`platforms` object"},
      {R"({"version":"1.0.0","signature":"s"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://top"})", "the `signature` field was not set on the updater response"},
  };
  for (auto [doc, error] : cases) {
    SCOPED_TRACE(doc);
    auto m = read(doc);
    // These documents read without error; the gap shows up when a platform is picked, not while
    // the manifest is read.
    ASSERT_TRUE(m);
    auto entry = pick_platform(*m, keys);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().to_string(), error);
  }
}
