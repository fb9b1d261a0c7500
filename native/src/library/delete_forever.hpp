#pragma once
// Deleting clips for good: their files first, then the rows of the clips
// whose files are really gone. A clip whose video could not be deleted keeps
// its row, and the answer names it and says why: the user must never believe
// space was freed that was not.
//
// Thread rules: any thread. Blocking: the file work runs outside any lock.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "library/library_host.hpp"
#include "util/error.hpp"

namespace talvo::library {

// A clip left in the library because its video stayed on the disk.
struct KeptClip {
  std::string id;
  std::filesystem::path path;
  std::string reason;  // in the user's language, or the system's own text
};

struct Deletion {
  uint32_t deleted = 0;         // rows removed
  std::vector<KeptClip> kept;   // in the order asked
};

// Deletes the videos (imported ones included unless `keep_imported_videos`,
// whose rows then go with only their thumbnails), the folders they leave
// empty inside the clip folder and our thumbnails, then the rows of every
// clip whose video is gone (deleted now, missing already, or no file at
// all). Ids without a row are skipped. Fails with the database failure of
// reading the rows (no file touched) or of deleting them (the files already
// gone stay gone; their rows go at the next try).
Result<Deletion> delete_clips_forever(LibraryHost& host, const std::vector<std::string>& ids,
                                      bool keep_imported_videos = false);

// The data folder's thumbnails folder.
std::filesystem::path thumbnails_folder(const std::filesystem::path& data_dir);

}  // namespace talvo::library
