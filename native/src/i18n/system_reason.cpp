/*
 * Finds a known system reason in a text or an error code and puts a translated explanation in
 * front of it. Texts are searched phrase by phrase in table order, while codes go through a switch
 * on errno values; both end in with_detail, which fetches the wording from translate. Anything not
 * recognised keeps its original wording.
 */
#include "i18n/system_reason.hpp"

#include <array>
#include <cerrno>
#include <optional>

#include "i18n/translate.hpp"

namespace talvo::i18n {
namespace {

struct Phrase {
  std::string_view text;  // as the C library and GLib word it
  std::string_view key;
};

// Longer phrases first where one holds another.
constexpr std::array<Phrase, 9> kPhrases{{
    {"No such file or directory", "reason.notFound"},
    {"Permission denied", "reason.denied"},
    {"Operation not permitted", "reason.denied"},
    {"No space left on device", "reason.noSpace"},
    {"Disk quota exceeded", "reason.noSpace"},
    {"Not a directory", "reason.notFolder"},
    {"Read-only file system", "reason.readOnly"},
    {"No application is registered as handling this file", "reason.noApp"},
    {"Failed to find default application", "reason.noApp"},
}};

// ASCII only and independent of the locale; bytes of other UTF-8 characters pass through
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t find_folded(std::string_view text, std::string_view what) {
  if (what.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + what.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < what.size() && lower(text[i + j]) == lower(what[j])) ++j;
    if (j == what.size()) return i;
  }
  return std::string_view::npos;
}

std::optional<std::string_view> key_of_errno(int code) {
  switch (code) {
    case ENOENT: return "reason.notFound";
    case EACCES:
    case EPERM: return "reason.denied";
    case ENOSPC:
    case EDQUOT: return "reason.noSpace";
    case ENOTDIR: return "reason.notFolder";
    case EROFS: return "reason.readOnly";
    default: return std::nullopt;
  }
}

// The key must be in translate's table: an unknown one gives an empty text, leaving only the
// parenthesised detail.
std::string with_detail(std::string_view language, std::string_view key, std::string_view detail) {
  std::string out(translate(language, key));
  out += " (";
  out += detail;
  out += ')';
  return out;
}

}  // namespace

std::string explain_system_text(std::string_view language, std::string_view raw) {
  for (const auto& phrase : kPhrases) {
    std::size_t at = find_folded(raw, phrase.text);
    if (at == std::string_view::npos) continue;
    // The reason closes the text: whatever comes before it (a path, a
    // context the caller wrote) stays as it is.
    std::size_t end = at + phrase.text.size();
    while (end < raw.size() && (raw[end] == '.' || raw[end] == ' ')) ++end;
    // "/x/a.mp4: Permission denied." matches at 10 and ends at 27; skipping the full stop reaches
    // the size, 28. The path stays in front, and the full stop is dropped.
    if (end == raw.size()) {
      return std::string(raw.substr(0, at)) + with_detail(language, phrase.key, raw.substr(at, phrase.text.size()));
    }
    return with_detail(language, phrase.key, raw);
  }
  return std::string(raw);
}

std::string explain_system_error(std::string_view language, const std::error_code& ec) {
  // The same number can mean something else in another category, so only these two are read as
  // errno values.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    if (auto key = key_of_errno(ec.value())) return with_detail(language, *key, ec.message());
  }
  return ec.message();
}

}  // namespace talvo::i18n
