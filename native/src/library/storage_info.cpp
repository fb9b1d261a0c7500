#include "library/storage_info.hpp"

#include <optional>
#include <string>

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
    if (!ec) return std::filesystem::path(p);
    auto up = paths::parent(p);
    if (!up) return std::nullopt;
    p = std::string(*up);
  }
}

}  // namespace

DriveFigures drive_figures(const std::filesystem::path& folder) {
  auto existing = nearest_existing(folder);
  if (!existing) return {};
  auto space = platform::disk_space(*existing);
  if (!space) return {};
  return {space->available, space->total};
}

Result<StorageInfo> compute_storage_info(LibraryHost& host) {
  auto settings = host.current_settings();
  auto counts = query_library_counts(host.database());
  if (!counts) return std::move(counts).error();
  auto drive = drive_figures(settings.recorder.clip_folder);
  return StorageInfo{settings.recorder.clip_folder, counts->size_bytes, drive.free_bytes, drive.total_bytes};
}

}  // namespace talvo::library
