/*
 * Gathers the storage figures: the library's size, the space on the clip folder's drive and
 * whether that folder can be used. Both folder checks climb towards the root when the folder is
 * not there, but the drive lookup climbs past any error, the usability check only past a missing
 * folder. Only a failed count makes the whole result an error.
 */
#include "library/storage_info.hpp"

#include <optional>
#include <string>

#include <unistd.h>

#include <cerrno>

#include "i18n/system_reason.hpp"
#include "i18n/translate.hpp"
#include "library/library_counts.hpp"
#include "platform/disk.hpp"
#include "util/paths.hpp"

namespace talvo::library {

namespace {

// The folder itself when it can be examined, else its nearest ancestor that
// can; none when the walk runs out of parents.
std::optional<std::filesystem::path> nearest_existing(const std::filesystem::path& folder) {
  std::string p = folder.native();
  for (;;) {
    std::error_code ec;
    (void)std::filesystem::status(p, ec);
    // A missing path sets ec as well, so with /mnt/big/clips not yet made the answer is /mnt/big.
    if (!ec) return std::filesystem::path(p);
    auto up = paths::parent(p);
    if (!up) return std::nullopt;
    p = std::string(*up);
  }
}

}  // namespace

// Gives default figures, not an error, when no folder or no space reading can be had.
DriveFigures drive_figures(const std::filesystem::path& folder) {
  auto existing = nearest_existing(folder);
  if (!existing) return {};
  auto space = platform::disk_space(*existing);
  if (!space) return {};
  return {space->available, space->total};
}

std::optional<std::error_code> clip_folder_problem(const std::filesystem::path& folder) {
  if (folder.empty() || !folder.is_absolute()) return std::make_error_code(std::errc::no_such_file_or_directory);
  // The folder itself, or the nearest folder above it that exists, which is
  // where the recorder would make it.
  std::filesystem::path at = folder;
  for (;;) {
    std::error_code ec;
    auto status = std::filesystem::status(at, ec);
    if (!ec) {
      if (!std::filesystem::is_directory(status)) return std::make_error_code(std::errc::not_a_directory);
      // Making an entry in a folder needs both write and search permission. errno is read at once,
      // before another call can change it.
      if (::access(at.c_str(), W_OK | X_OK) != 0) return std::error_code(errno, std::generic_category());
      return std::nullopt;
    }
    // Other errors, such as a denied permission, are the answer themselves; climbing on would hide
    // them behind a usable parent.
    if (ec != std::errc::no_such_file_or_directory) return ec;
    // The root is its own parent, so without this stop the loop would never end.
    if (!at.has_relative_path()) return ec;
    at = at.parent_path();
  }
}

std::string clip_folder_problem_text(std::string_view language, const std::error_code& problem) {
  return std::string(i18n::translate(language, "error.clipFolderUnusable")) + ": " + i18n::explain_system_error(language, problem);
}

Result<StorageInfo> compute_storage_info(LibraryHost& host) {
  auto settings = host.current_settings();
  auto counts = query_library_counts(host.database());
  if (!counts) return std::move(counts).error();
  auto drive = drive_figures(settings.recorder.clip_folder);
  StorageInfo info{settings.recorder.clip_folder, counts->size_bytes, drive.free_bytes, drive.total_bytes, std::nullopt};
  // A folder problem travels inside the result, so the page still gets its figures.
  if (auto problem = clip_folder_problem(settings.recorder.clip_folder))
    info.folder_problem = clip_folder_problem_text(settings.language, *problem);
  return info;
}

}  // namespace talvo::library
