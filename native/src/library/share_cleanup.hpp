#pragma once
// Cleanup of the share feature's work folders: one folder per share key in
// the data folder's "share" folder, each holding a share copy being written
// or finished. A folder whose newest entry is more than three days old (or
// dated in the future, or empty, or unreadable) is removed.
//
// Thread rules: any thread; blocking file work.

#include <chrono>
#include <filesystem>

namespace talvo::library {

// Never fails; every failure is dropped.
void clean_share_folder(const std::filesystem::path& data_dir);
// The same with the present given (tests pin the boundary with it).
void clean_share_folder(const std::filesystem::path& data_dir, std::chrono::system_clock::time_point now);

}  // namespace talvo::library
