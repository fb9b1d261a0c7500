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
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "library/clip.hpp"
#include "library/library_host.hpp"
#include "protocol/json/record.hpp"

namespace talvo::library {

// Keeps, in order, only the clips the limit may delete: not a favourite, not
// imported, not the clip just saved, and stored under the clip folder.
void storage_limit_candidates(std::vector<Clip>& clips, std::string_view keep_id,
                              const std::filesystem::path& clip_folder);

// The ids to delete, oldest first, so that their sizes cover the excess:
// every candidate up to and including the first that covers what remains.
// Empty when even all of them would not be enough.
std::vector<std::string> storage_limit_selection(const std::vector<Clip>& candidates, uint64_t excess);

// What the limit would do to the library as it stands.
struct StoragePlan {
  uint64_t used_bytes = 0;
  uint64_t limit_bytes = 0;
  // The clips it would delete, oldest first; empty when the library fits or
  // when even every candidate would not be enough (`reachable` false).
  std::vector<Clip> doomed;
  bool reachable = true;
};

// The plan under a limit of `limit_gb` (units of 2^30 bytes), the clip
// `keep_id` (empty: none) never among the doomed. Reads only.
Result<StoragePlan> plan_storage_limit(LibraryHost& host, uint32_t limit_gb, std::string_view keep_id);

// What the page shows before a limit is saved: how many clips, and how many
// of their bytes, the next saved clip would delete under that limit (the same
// selection as the limit itself, before the new clip adds its own size).
struct StorageLimitPreview {
  uint64_t used_bytes = 0;
  uint64_t limit_bytes = 0;
  uint32_t clips = 0;
  uint64_t bytes = 0;
  // False when deleting every clip the limit may touch would not be enough:
  // it then deletes nothing and says the storage is full.
  bool reachable = true;
};
Result<StorageLimitPreview> preview_storage_limit(LibraryHost& host, uint32_t limit_gb);

// Set the first time the limit cannot be met, never reset: the storage-full
// notice is shown at most once per run of the program.
std::atomic<bool>& storage_full_notified();

// Applies the limit after the clip `keep_id` was saved. Every failure is
// dropped; the user hears of it only through the two notices.
void enforce_storage_limit(LibraryHost& host, std::string_view keep_id);
// The same with the once-per-run flag given (tests give their own).
void enforce_storage_limit(LibraryHost& host, std::string_view keep_id, std::atomic<bool>& full_notified);

}  // namespace talvo::library

namespace talvo::json {

template <>
struct RecordSpec<library::StorageLimitPreview> {
  using S = library::StorageLimitPreview;
  static constexpr std::string_view name = "StorageLimitPreview";
  static constexpr auto fields = std::make_tuple(field("usedBytes", &S::used_bytes), field("limitBytes", &S::limit_bytes),
                                                 field("clips", &S::clips), field("bytes", &S::bytes),
                                                 field("reachable", &S::reachable));
};

}  // namespace talvo::json
