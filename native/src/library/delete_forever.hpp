#pragma once
// Deleting clips for good: the rows first, then their files.
//
// Thread rules: any thread. Blocking: the file work runs after the rows are
// gone and outside any lock.

#include <cstdint>
#include <string>
#include <vector>

#include "library/library_host.hpp"
#include "util/error.hpp"

namespace talvo::library {

// Deletes the rows of the ids (ids without a row are skipped), then the
// files of every deleted clip, imported ones included. Gives the number of
// rows deleted, or the database failure, in which case no file is touched.
// File failures are never reported: the rows are gone whatever happens to
// the files.
Result<uint32_t> delete_clips_forever(LibraryHost& host, const std::vector<std::string>& ids);

// The data folder's thumbnails folder.
std::filesystem::path thumbnails_folder(const std::filesystem::path& data_dir);

}  // namespace talvo::library
