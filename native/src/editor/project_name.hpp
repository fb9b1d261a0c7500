#pragma once
// Cleaning of the name a user gives a project.

#include <string>
#include <string_view>

#include "util/error.hpp"

namespace talvo::editor {

// Longest name kept, in characters.
inline constexpr std::size_t kProjectNameMaxChars = 120;

// The name trimmed of white space at both ends, without control characters
// (below U+0020 and U+007F to U+009F), cut to its first 120 characters. When
// nothing is left, fails with the text of "error.projectName" in language; a
// name past the free-text limit (util/text_limit.hpp) is no name a person
// typed and fails with "error.textTooLong".
Result<std::string> validate_project_name(std::string_view name, std::string_view language);

}  // namespace talvo::editor
