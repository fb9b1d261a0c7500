#pragma once
// The storage figures the settings page shows: the clip folder, the bytes the
// library counts as its own, and the free and total bytes of the drive that
// holds the clip folder.
//
// Thread rules: any thread; reads the database (its lock per statement) and
// the file system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

#include "library/library_host.hpp"
#include "protocol/json/record.hpp"
#include "util/error.hpp"

namespace talvo::library {

struct StorageInfo {
  std::filesystem::path clip_folder;
  uint64_t used_bytes = 0;
  uint64_t free_bytes = 0;   // for the calling user; 0 when the drive cannot be queried
  uint64_t total_bytes = 0;  // 0 when the drive cannot be queried
  // Why no clip can be saved in the clip folder now, in the user's language;
  // none while it can.
  std::optional<std::string> folder_problem;
  friend bool operator==(const StorageInfo&, const StorageInfo&) = default;
};

struct DriveFigures {
  uint64_t free_bytes = 0;
  uint64_t total_bytes = 0;
  friend bool operator==(const DriveFigures&, const DriveFigures&) = default;
};

// The figures of the drive that holds `folder`, or of its nearest existing
// ancestor when it does not exist yet; 0 and 0 when no ancestor exists or
// the drive cannot be queried.
DriveFigures drive_figures(const std::filesystem::path& folder);

// Why files cannot be written into `folder` now: it (or the folder it would
// be made in) is not a folder, cannot be written, or cannot be examined. A
// folder that does not exist yet but can be made has no problem. None when
// it can be used.
std::optional<std::error_code> clip_folder_problem(const std::filesystem::path& folder);

// The problem as the page shows it, in `language`.
std::string clip_folder_problem_text(std::string_view language, const std::error_code& problem);

// Fails only with the database failure of the library count.
Result<StorageInfo> compute_storage_info(LibraryHost& host);

}  // namespace talvo::library

namespace talvo::json {

template <>
struct RecordSpec<library::StorageInfo> {
  using S = library::StorageInfo;
  static constexpr std::string_view name = "StorageInfo";
  static constexpr auto fields = std::make_tuple(field("clipFolder", &S::clip_folder),
                                                 field("usedBytes", &S::used_bytes),
                                                 field("freeBytes", &S::free_bytes),
                                                 field("totalBytes", &S::total_bytes),
                                                 field("folderProblem", &S::folder_problem));
};

}  // namespace talvo::json
