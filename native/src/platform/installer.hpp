#pragma once
// What installing an update needs of the system: a private place to write the
// installer, reading it back, and starting it detached from us.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace talvo::platform {

// Creates a fresh folder that only this user can enter (inside the system's
// temporary folder) and writes the bytes there under `file_name`, created
// exclusively (never through an existing file or link) and executable by the
// owner only. Gives the file's path.
Result<std::filesystem::path> write_private_executable(std::span<const std::uint8_t> bytes,
                                                       std::string_view file_name);

// The whole content of a file.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// Starts the program in a session of its own with standard input from the
// null device, without waiting for it.
Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace talvo::platform
