#pragma once
// The storage limit: keeps the library's own recordings under the optional
// limit by deleting the oldest eligible clips for good, right after a clip or
// session was saved.
//
// Thread rules: any thread (it runs on the worker that delivers recorder
// notifications). No transaction joins the count, the list and the
// deletions: rows may change between them.

#include <atomic>
#include <filesystem>
#include <string_view>
#include <vector>

#include "library/clip.hpp"
#include "library/library_host.hpp"

namespace talvo::library {

// Keeps, in order, only the clips the limit may delete: not a favourite, not
// imported, not the clip just saved, and stored under the clip folder.
void storage_limit_candidates(std::vector<Clip>& clips, std::string_view keep_id,
                              const std::filesystem::path& clip_folder);

// The ids to delete, oldest first, so that their sizes cover the excess:
// every candidate up to and including the first that covers what remains.
// Empty when even all of them would not be enough.
std::vector<std::string> storage_limit_selection(const std::vector<Clip>& candidates, uint64_t excess);

// Set the first time the limit cannot be met, never reset: the storage-full
// notice is shown at most once per run of the program.
std::atomic<bool>& storage_full_notified();

// Applies the limit after the clip `keep_id` was saved. Every failure is
// dropped; the user hears of it only through the two notices.
void enforce_storage_limit(LibraryHost& host, std::string_view keep_id);
// The same with the once-per-run flag given (tests give their own).
void enforce_storage_limit(LibraryHost& host, std::string_view keep_id, std::atomic<bool>& full_notified);

}  // namespace talvo::library
