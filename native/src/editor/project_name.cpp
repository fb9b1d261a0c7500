/*
 * Cleans a project name, or returns a localized error when it is too long or nothing is left.
 */
#include "editor/project_name.hpp"

#include "editor/localized.hpp"
#include "util/text_limit.hpp"
#include "util/unicode.hpp"

namespace talvo::editor {

Result<std::string> validate_project_name(std::string_view name, std::string_view language) {
  if (exceeds_free_text_limit(name)) return Error(localized_message(language, kTextTooLongKey));
  std::string out;
  std::size_t kept = 0;
  unicode::for_each_char(unicode::trim_white_space(name), [&](char32_t c) {
    if (kept == kProjectNameMaxChars) return;
    // Dropped characters do not raise kept, so they use up none of the 120.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return;
    unicode::append_utf8(out, c);
    ++kept;
  });
  if (out.empty()) return Error(localized_message(language, "error.projectName"));
  return out;
}

}  // namespace talvo::editor
