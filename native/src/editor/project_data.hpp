#pragma once
// The text form of a project's data, as stored.

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/json/value.hpp"
#include "util/error.hpp"

namespace talvo::editor {

// Largest project data text stored, in bytes.
inline constexpr std::size_t kProjectDataMaxBytes = 16 * 1024 * 1024;

// The data as compact JSON text. Longer than kProjectDataMaxBytes fails with
// the text of "error.projectTooBig" in language.
Result<std::string> project_data_json(const json::Value& data, std::string_view language);

}  // namespace talvo::editor
