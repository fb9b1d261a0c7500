#pragma once
// Writes that are on the disk when they return: what a crash or a power cut
// right after must not lose.
//
// Thread rules: any thread; blocking. Two writers of one path must be
// serialised by their caller.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "util/error.hpp"

namespace talvo::platform {

struct WriteFailure {
  Error error;          // the system's text
  bool out_of_room = false;  // the file system (or the user's quota) is full
};

// Adds the bytes at the end of the file, creating it when missing, and
// flushes them (and a new file's name) to the disk.
std::optional<WriteFailure> append_durably(const std::filesystem::path& path, std::string_view bytes);

// Makes the file hold exactly these bytes: they are written to a temporary
// file beside it, flushed, renamed over it and the folder flushed, so that
// after a crash the file holds either its old or its new content.
std::optional<WriteFailure> replace_durably(const std::filesystem::path& path, std::string_view bytes);

// Creates a file of `bytes` bytes whose blocks are really taken on the disk,
// to be given up (deleted) when room runs out. Nothing is left behind on
// failure.
std::optional<WriteFailure> reserve_space(const std::filesystem::path& path, uint64_t bytes);

}  // namespace talvo::platform
