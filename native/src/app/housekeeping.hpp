#pragma once
// The library's start-up maintenance, one pass per start on the blocking
// pool: imported games take their catalogue identity, the expired trash is
// purged, rows of vanished files go, old share work folders are removed, and
// the pages are told the library may have changed. Nothing is reported.

#include <chrono>
#include <filesystem>

namespace talvo::app {

class Application;

// Blocking; runs on the calling thread.
void run_housekeeping(Application& app);

// Removes each work folder in <data>/share that is empty, unreadable, dated in
// the future, or whose newest entry is more than three days older than `now`.
// Plain files there stay. Never fails.
void clean_share_folder(const std::filesystem::path& data_dir,
                        std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

}  // namespace talvo::app
