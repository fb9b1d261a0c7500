#pragma once
// Other recorders' folders at their usual places, with the number of videos
// in each, and the recursive video search that detection and the folder
// import share. Only MP4 files count as videos.
//
// Thread rules: any thread; blocking file work, meant for the blocking pool.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/json/record.hpp"

namespace talvo::library {

struct ImportSource {
  std::string kind;  // "medal", "shadowplay" or "gamebar"
  std::filesystem::path path;
  uint32_t videos = 0;
  friend bool operator==(const ImportSource&, const ImportSource&) = default;
};

// How deep the detection and the folder import look below a folder.
inline constexpr uint32_t kScanDepth = 4;

// The candidate folders below the user's profile folder ("Videos/Medal",
// "Videos/NVIDIA", "Videos/Captures"), in order; relative to the working
// folder when the profile folder is unknown.
std::vector<ImportSource> import_candidates(const std::optional<std::string>& home);

// The candidates that exist as folders and hold at least one video, in
// candidate order; a candidate inside an accepted one (or holding one) is
// skipped. Never fails.
std::vector<ImportSource> find_import_sources();
std::vector<ImportSource> find_import_sources(const std::optional<std::string>& home);

// Every .mp4 file (any letter case) in the folder and in its sub-folders
// down to `depth` levels, depth first in the file system's listing order.
// Folders whose names begin with "." and the program's own clip folder
// ("talvo clips", any case) are not entered. Never fails: what cannot be
// read contributes nothing.
std::vector<std::filesystem::path> scan_videos(const std::filesystem::path& folder, uint32_t depth);

}  // namespace talvo::library

namespace talvo::json {

template <>
struct RecordSpec<library::ImportSource> {
  using S = library::ImportSource;
  static constexpr std::string_view name = "ImportSource";
  static constexpr auto fields =
      std::make_tuple(field("kind", &S::kind), field("path", &S::path), field("videos", &S::videos));
};

}  // namespace talvo::json
