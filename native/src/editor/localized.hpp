#pragma once
// User-facing error texts of the editor's commands, chosen in the user's language.

#include <string>
#include <string_view>

namespace talvo::editor {

// The text of a message key in the given settings language ("en" is
// English, every other language Spanish), as an owned text.
std::string localized_message(std::string_view language, std::string_view key);

}  // namespace talvo::editor
