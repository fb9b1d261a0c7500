#include "library/storage_limit.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "i18n/translate.hpp"
#include "library/clip_files.hpp"
#include "library/clip_query.hpp"
#include "library/delete_forever.hpp"
#include "library/library_counts.hpp"
#include "library/library_events.hpp"
#include "library/real_paths.hpp"

namespace talvo::library {

namespace {

constexpr uint64_t kBytesPerGb = uint64_t{1} << 30;
constexpr std::string_view kNoticeTitle = "TALVO DEDOR";
constexpr std::string_view kFreedKey = "notify.storageFreed";
constexpr std::string_view kFullKey = "notify.storageFull";
// Clips deleted together, files then rows.
constexpr std::size_t kPurgeBatch = 64;
constexpr std::string_view kLimitFailed = "límite de almacenamiento: no se pudo aplicar: ";

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Saturates: sizes come from the recorder and the database, and a wrapped
// sum would let the limit delete clips it cannot account for.
uint64_t candidates_total(const std::vector<Clip>& clips) {
  uint64_t total = 0;
  for (const auto& c : clips) total = saturating_add(total, c.size_bytes);
  return total;
}

// A limit that cannot run is said on standard error: a user who set one must
// not lose it without a trace.
void report(const Error& error) {
  std::string line = std::string(kLimitFailed) + error.to_string() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void notify_key(LibraryHost& host, std::string_view language, std::string_view key) {
  host.notify(std::string(kNoticeTitle), std::string(i18n::translate(language, key)));
}

}  // namespace

void storage_limit_candidates(std::vector<Clip>& clips, std::string_view keep_id,
                              const std::filesystem::path& clip_folder) {
  FolderTest under_clip_folder(clip_folder);
  std::erase_if(clips, [&](const Clip& c) {
    return c.favorite || c.trigger == kTriggerImport || c.id == keep_id || !under_clip_folder.holds(c.path);
  });
}

std::vector<std::string> storage_limit_selection(const std::vector<Clip>& candidates, uint64_t excess) {
  if (candidates_total(candidates) < excess) return {};
  std::vector<std::string> ids;
  uint64_t remaining = excess;
  for (const auto& c : candidates) {
    if (remaining == 0) break;
    ids.push_back(c.id);
    remaining = c.size_bytes >= remaining ? 0 : remaining - c.size_bytes;
  }
  return ids;
}

std::atomic<bool>& storage_full_notified() {
  static std::atomic<bool> flag{false};
  return flag;
}

void enforce_storage_limit(LibraryHost& host, std::string_view keep_id) {
  enforce_storage_limit(host, keep_id, storage_full_notified());
}

Result<StoragePlan> plan_storage_limit(LibraryHost& host, uint32_t limit_gb, std::string_view keep_id) {
  StoragePlan plan;
  // A u32 count of GiB times 2^30 always fits in 64 bits.
  plan.limit_bytes = uint64_t{limit_gb} * kBytesPerGb;
  auto counts = query_library_counts(host.database());
  if (!counts) return std::move(counts).error();
  plan.used_bytes = counts->size_bytes;
  if (plan.used_bytes <= plan.limit_bytes) return plan;
  uint64_t excess = plan.used_bytes - plan.limit_bytes;

  auto clips = query_clips(host.database(), ClipQuery{.view = "all", .game_id = {}, .search = {}, .sort = "oldest"});
  if (!clips) return std::move(clips).error();
  auto settings = host.current_settings();
  storage_limit_candidates(*clips, keep_id, settings.recorder.clip_folder);
  // What the text calls under the clip folder must really be there: a link
  // inside it must not let the limit delete what lies outside.
  RealFolders clip_folder({settings.recorder.clip_folder});
  std::erase_if(*clips, [&](const Clip& c) { return !clip_folder.holds(c.path); });
  if (candidates_total(*clips) < excess) {
    plan.reachable = false;
    return plan;
  }
  auto ids = storage_limit_selection(*clips, excess);
  // The selection is a prefix of the candidates, in their order.
  clips->resize(ids.size());
  plan.doomed = std::move(*clips);
  return plan;
}

Result<StorageLimitPreview> preview_storage_limit(LibraryHost& host, uint32_t limit_gb) {
  auto plan = plan_storage_limit(host, limit_gb, {});
  if (!plan) return std::move(plan).error();
  StorageLimitPreview preview{plan->used_bytes, plan->limit_bytes, 0, 0, plan->reachable};
  preview.clips = static_cast<uint32_t>(plan->doomed.size());
  preview.bytes = candidates_total(plan->doomed);
  return preview;
}

void enforce_storage_limit(LibraryHost& host, std::string_view keep_id, std::atomic<bool>& full_notified) {
  auto settings = host.current_settings();
  if (!settings.storage_limit_gb) return;
  auto plan = plan_storage_limit(host, *settings.storage_limit_gb, keep_id);
  if (!plan) return report(plan.error());
  if (!plan->reachable) {
    if (!full_notified.exchange(true)) notify_key(host, settings.language, kFullKey);
    return;
  }
  if (plan->doomed.empty()) return;
  // A few clips at a time, files then rows: a program ended in the middle
  // leaves at most one batch of rows whose files are gone (the next purge
  // takes them first), never the whole selection.
  uint32_t deleted = 0;
  std::vector<KeptClip> kept;
  std::optional<Error> failed;
  for (std::size_t at = 0; at < plan->doomed.size() && !failed; at += kPurgeBatch) {
    std::vector<std::string> ids;
    for (std::size_t i = at; i < std::min(at + kPurgeBatch, plan->doomed.size()); ++i) ids.push_back(plan->doomed[i].id);
    auto deletion = delete_clips_forever(host, ids);
    if (!deletion) {
      failed = deletion.error();
      plan->doomed.resize(at);
      break;
    }
    deleted += deletion->deleted;
    kept.insert(kept.end(), deletion->kept.begin(), deletion->kept.end());
  }
  if (failed) report(*failed);
  // The window says what went, as the rows and files really went: a clip
  // whose file stayed on the disk kept its row and freed nothing.
  std::erase_if(plan->doomed, [&](const Clip& c) {
    return std::ranges::any_of(kept, [&](const KeptClip& k) { return k.id == c.id; });
  });
  if (deleted == 0) return;
  host.emit(kLibraryChangedEvent, storage_limit_change(deleted, candidates_total(plan->doomed)));
  notify_key(host, settings.language, kFreedKey);
}

}  // namespace talvo::library
