/*
 * Runs the UTF-8 text helpers over small tables of input and expected output, mostly written as
 * byte or code point escapes so that the exact encoding is visible. Each helper returns its result
 * as a value, so the rows are independent and can be reordered. Ill-formed input is never an error
 * here: it comes back as U+FFFD, and the case and control-character helpers repair it as well.
 */
#include <gtest/gtest.h>

#include "util/unicode.hpp"

namespace talvo::unicode {
namespace {

TEST(Unicode, LowerCaseUsesTheFullMapping) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"ABC def", "abc def"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                 // ÉTÉ
      {"\xC4\xB0", "i\xCC\x87"},                                    // İ: two characters
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},                     // final sigma in context
      {"\xE2\x85\xA0", "\xE2\x85\xB0"},                             // Roman numeral one
      {"x\xFFy", "x\xEF\xBF\xBDy"},                                 // ill-formed byte as U+FFFD
  };
  for (auto [in, out] : cases) EXPECT_EQ(to_lower(in), out) << in;
}

TEST(Unicode, IllFormedPartsBecomeOneReplacementEach) {
  EXPECT_EQ(to_valid_utf8("ok"), "ok");
  EXPECT_EQ(to_valid_utf8("a\xE2\x82z"), "a\xEF\xBF\xBDz");  // truncated sequence: one U+FFFD
  // ED may only be followed by 80 to 9F, so A0 cannot continue it and each of the three bytes is
  // replaced alone, unlike E2 82 above, a valid start cut short.
  EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate bytes
  EXPECT_EQ(to_valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Unicode, TrimsWhiteSpacePropertyOnly) {
  // Literals are split before "a" because a hex escape swallows every hex digit after it.
  struct Case { const char* in; const char* out; } cases[] = {
      {"  a b \t\n", "a b"},
      {"\xC2\xA0" "a" "\xE3\x80\x80", "a"},          // no-break and ideographic spaces
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},      // zero-width space is not White_Space
      {"   ", ""},
      {"", ""},
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

TEST(Unicode, AlphanumericIsLettersAndNumbers) {
  // U+0345 is a combining mark that still counts as alphabetic, while U+0301 below does not.
  for (char32_t c : {U'a', U'Z', U'5', U'\u00E9', U'\u65E5', U'\u0663', U'\u2162', U'\u00BD', U'\u0345'})
    EXPECT_TRUE(is_alphanumeric(c)) << static_cast<uint32_t>(c);
  for (char32_t c : {U' ', U'-', U'!', U'\u0301', U'\u2019', U'\U0001F3AE', U'_'})
    EXPECT_FALSE(is_alphanumeric(c)) << static_cast<uint32_t>(c);
}

}  // namespace
}  // namespace talvo::unicode

TEST(Unicode, BidirectionalControlsAreLeftOutAndNothingElse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"clip\u202Egnp.exe", "clipgnp.exe"},
      {"\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061C", ""},
      {"\u200D\u00A0\u2065\u206A\u2029", "\u200D\u00A0\u2065\u206A\u2029"},  // neighbours that are not controls
      {"\u0645\u0631\u062D\u0628\u0627 CS2", "\u0645\u0631\u062D\u0628\u0627 CS2"},
      {"bad\xFF", "bad\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(talvo::unicode::without_bidi_controls(c.in), c.out);
  }
}
