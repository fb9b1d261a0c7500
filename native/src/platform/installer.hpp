#pragma once
// What installing an update needs of the system: a private place to write the
// installer, reading it back, and starting it detached from us.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace talvo::platform {

// A file being written in a fresh folder that only this user can enter
// (inside the system's temporary folder), created exclusively (never through
// an existing file or link) and executable by the owner only. The folder and
// everything in it go when the value is dropped, unless it was kept (handed to
// a program that runs from it). One thread at a time.
class PrivateFile {
 public:
  static Result<PrivateFile> create(std::string_view file_name);
  PrivateFile(PrivateFile&& other) noexcept;
  PrivateFile& operator=(PrivateFile&& other) noexcept;
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  ~PrivateFile();

  const std::filesystem::path& path() const { return path_; }
  // Bytes written so far.
  std::uint64_t size() const { return size_; }
  // Writes the bytes at the end of the file.
  Result<void> append(std::span<const std::uint8_t> bytes);
  // Puts what was written on the disk and closes the file; nothing more can be appended.
  Result<void> finish();
  // The folder stays when this value is dropped.
  void keep() { keep_ = true; }

 private:
  PrivateFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void discard();
  int fd_ = -1;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
  bool keep_ = false;
};

// The bytes written whole into a kept PrivateFile. Gives the file's path.
Result<std::filesystem::path> write_private_executable(std::span<const std::uint8_t> bytes,
                                                       std::string_view file_name);

// Removes the private folders earlier runs left in the temporary folder (a
// download cut short by the end of the process): only this user's, none this
// process made, none written to in the last minutes.
void remove_stale_private_folders();

// The whole content of a file.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// Reads a file from start to end, handing each piece to `piece` in order.
Result<void> read_file_pieces(const std::filesystem::path& path,
                              const std::function<void(std::span<const std::uint8_t>)>& piece);

// Starts the program in a session of its own with standard input from the
// null device, without waiting for it.
Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace talvo::platform
