#pragma once
// Paths as the text the database keeps: bytes that are not valid UTF-8
// become U+FFFD, so every path can be stored and compared as text.

#include <filesystem>
#include <string>

#include "util/unicode.hpp"

namespace talvo::library {

inline std::string path_text(const std::filesystem::path& path) { return unicode::to_valid_utf8(path.native()); }

}  // namespace talvo::library
