#pragma once
// An open file read and written at explicit positions, so that several
// readers or writers never share a file position. Other processes may read,
// write, rename and delete the file while it is open.
//
// Thread rules: read_at and write_at may run on several threads at once;
// close and sync are the owner's (callers serialise them with the writes).
// Errors carry the system's own text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "util/error.hpp"

namespace talvo::platform {

class File {
 public:
  File() = default;
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  static Result<File> open_read(const std::filesystem::path& path);
  // A new file; none when something already has that name.
  static Result<std::optional<File>> create_new(const std::filesystem::path& path);
  // Creates the file or empties an existing one.
  static Result<File> create_truncate(const std::filesystem::path& path);
  // Opens an existing file for writing, neither creating nor emptying it.
  static Result<File> open_write(const std::filesystem::path& path);

  bool is_open() const { return fd_ >= 0; }
  // Bytes moved, 0 at the end of the file (reads) or when nothing was taken (writes).
  Result<std::size_t> read_at(uint64_t offset, std::span<uint8_t> into) const;
  Result<std::size_t> write_at(uint64_t offset, std::span<const uint8_t> bytes) const;
  Result<uint64_t> size() const;
  // Data and metadata reach the disk.
  Result<void> sync() const;
  // Sets the last-modified time to now.
  Result<void> touch() const;
  void close();

 private:
  explicit File(int fd) : fd_(fd) {}
  friend struct FileAccess;
  int fd_ = -1;
};

// Whether an error of a write above says that the disk (or the user's quota)
// is full.
bool is_no_space(const Error& error);

// Moves `from` to `to` unless something already has the name `to`; false
// (and nothing moved) in that case.
Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace talvo::platform
