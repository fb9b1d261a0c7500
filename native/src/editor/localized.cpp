/*
 * Looks up a message by language and key, returning an owned copy.
 */
#include "editor/localized.hpp"

#include "i18n/translate.hpp"

namespace talvo::editor {

std::string localized_message(std::string_view language, std::string_view key) {
  return std::string(i18n::translate(language, key));
}

}  // namespace talvo::editor
