#pragma once
// The final path of an existing file: absolute, every link followed, no "." or "..".

#include <filesystem>

#include "util/error.hpp"

namespace talvo::platform {

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace talvo::platform
