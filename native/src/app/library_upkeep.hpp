#pragma once
// The library's upkeep that the core's commands and the recorder host call:
// permanent deletion with the files it owns, the storage figures, the storage
// limit after a saved clip, and the search for other recorders' clip folders.
//
// Thread rules: any thread. Each database statement takes the connection's
// lock on its own; file removals happen after the rows are gone, outside any
// lock. find_import_sources and scan_videos walk folders: blocking pool only.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "library/clip.hpp"
#include "protocol/json/record.hpp"
#include "util/error.hpp"

namespace talvo::app {

class Application;

struct StorageInfo {
  std::filesystem::path clip_folder;
  uint64_t used_bytes = 0;
  uint64_t free_bytes = 0;   // 0 when the drive cannot be asked
  uint64_t total_bytes = 0;  // 0 when the drive cannot be asked
};

// A folder of another recording program holding videos to import.
struct ImportSource {
  std::string kind;  // "medal", "shadowplay" or "gamebar"
  std::filesystem::path path;
  uint32_t videos = 0;
};

// Deletes the rows, then each deleted clip's files; the number of rows deleted.
Result<uint32_t> delete_clips_forever(Application& app, const std::vector<std::string>& ids);

// The file step of a permanent deletion: the video, the sub-folder of the clip
// folder it leaves empty, and a thumbnail the program owns. Never fails.
void remove_clip_files(const library::Clip& clip, const std::filesystem::path& thumbnails_folder,
                       const std::filesystem::path& clip_folder);

// The thumbnail step alone: a thumbnail in the thumbnails folder or in a
// ".thumbnails" folder, unless it is the item's own file.
void remove_owned_thumbnail(const library::Clip& clip, const std::filesystem::path& thumbnails_folder);

Result<StorageInfo> compute_storage_info(Application& app);

// Keeps, in order, the clips the storage limit may delete: not favourites,
// not imported, not the one just saved, and inside the clip folder.
void storage_limit_candidates(std::vector<library::Clip>& clips, const std::string& keep_id,
                              const std::filesystem::path& clip_folder);

// The oldest candidates whose sizes cover the excess (the walk stops at the
// first that covers the rest); empty when even all of them would not.
std::vector<std::string> clips_to_free(const std::vector<library::Clip>& candidates, uint64_t excess);

// After a saved clip: keeps the library's own recordings under storageLimitGb.
// Failures end it quietly.
void enforce_storage_limit(Application& app, const std::string& keep_id);

// The other recorders' folders under the user's Videos folder that hold videos.
std::vector<ImportSource> find_import_sources(const std::filesystem::path& home);
std::vector<ImportSource> find_import_sources();

// The .mp4 files of the folder and of its sub-folders down to `depth` levels,
// depth first in listing order; folders starting with "." and the program's
// own "talvo clips" folder are not entered.
std::vector<std::filesystem::path> scan_videos(const std::filesystem::path& folder, unsigned depth);

}  // namespace talvo::app

namespace talvo::json {
template <>
struct RecordSpec<app::StorageInfo> {
  using S = app::StorageInfo;
  static constexpr std::string_view name = "StorageInfo";
  static constexpr auto fields =
      std::make_tuple(field("clipFolder", &S::clip_folder), field("usedBytes", &S::used_bytes),
                      field("freeBytes", &S::free_bytes), field("totalBytes", &S::total_bytes));
};
template <>
struct RecordSpec<app::ImportSource> {
  using S = app::ImportSource;
  static constexpr std::string_view name = "ImportSource";
  static constexpr auto fields =
      std::make_tuple(field("kind", &S::kind), field("path", &S::path), field("videos", &S::videos));
};
}  // namespace talvo::json
