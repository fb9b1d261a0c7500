/*
 * Deletes clips for good together with their files, measures storage, trims the library to its
 * limit and looks for videos of other recorders. The limit check is a chain: clips are listed
 * oldest first, storage_limit_candidates strikes out the protected ones, clips_to_free picks from
 * the rest and delete_clips_forever removes the picked rows and then their files. File steps
 * swallow their errors, so a stubborn file never undoes or stops a deletion.
 */
#include "app/library_upkeep.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "app/application.hpp"
#include "app/events.hpp"
#include "app/library_commands.hpp"
#include "app/state.hpp"
#include "i18n/translate.hpp"
#include "library/clip_edits.hpp"
#include "library/clip_query.hpp"
#include "library/library_counts.hpp"
#include "platform/disk.hpp"
#include "platform/folders.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"
#include "util/version.hpp"

namespace talvo::app {
namespace {

constexpr uint64_t kGiB = 1ull << 30;

// Shown at most once per run.
std::atomic<bool> g_storage_full_notified{false};

bool under(const std::filesystem::path& p, const std::filesystem::path& folder) {
  return paths::lies_under(p.native(), folder.native());
}
bool same(const std::filesystem::path& a, const std::filesystem::path& b) {
  return paths::same_path(a.native(), b.native());
}

// A path that cannot be examined counts as no folder instead of throwing.
bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

void remove_owned_thumbnail(const library::Clip& clip, const std::filesystem::path& thumbnails_folder) {
  if (!clip.thumbnail_path || same(*clip.thumbnail_path, clip.path)) return;
  const auto& thumb = *clip.thumbnail_path;
  auto thumb_parent = library::parent_folder(thumb);
  // Ownership is judged by location alone: x/.thumbnails/a.jpg may be removed, while a picture
  // elsewhere outside the thumbnails folder stays.
  bool owned = under(thumb, thumbnails_folder) || (thumb_parent && thumb_parent->filename() == ".thumbnails");
  std::error_code ec;
  if (owned) std::filesystem::remove(thumb, ec);
}

void remove_clip_files(const library::Clip& clip, const std::filesystem::path& thumbnails_folder,
                       const std::filesystem::path& clip_folder) {
  std::error_code ec;
  // remove() returns false without an error when the file was already missing, so the folder is
  // then left alone too.
  if (std::filesystem::remove(clip.path, ec) && !ec) {
    // rmdir refuses a folder that still has entries, which makes it the emptiness test; a separate
    // check beforehand could be outdated by a file arriving in between.
    auto parent = library::parent_folder(clip.path);
    // Only the folder the file was in, and only when it is now empty.
    if (parent && !same(*parent, clip_folder) && under(*parent, clip_folder)) (void)::rmdir(parent->c_str());
  }
  remove_owned_thumbnail(clip, thumbnails_folder);
}

Result<uint32_t> delete_clips_forever(Application& app, const std::vector<std::string>& ids) {
  auto state = app.state();
  // Rows go first and hand back the clips whose files are to be removed. If this step fails, no
  // file has been touched.
  auto rows = library::delete_clip_rows(*state->db, ids);
  if (!rows) return std::move(rows).error();
  auto thumbnails = state->data_dir / "thumbnails";
  auto clip_folder = state->current_settings().recorder.clip_folder;
  for (const auto& clip : *rows) remove_clip_files(clip, thumbnails, clip_folder);
  // Counts rows, so a clip whose video could not be removed is still included.
  return static_cast<uint32_t>(rows->size());
}

Result<StorageInfo> compute_storage_info(Application& app) {
  auto state = app.state();
  StorageInfo info;
  info.clip_folder = state->current_settings().recorder.clip_folder;
  auto counts = library::query_library_counts(*state->db);
  if (!counts) return std::move(counts).error();
  info.used_bytes = counts->size_bytes;
  // A clip folder not made yet is measured on its nearest existing ancestor.
  std::filesystem::path p = info.clip_folder;
  // Any error moves the walk one level up. With /v/clips/new and /v/clips missing but /v present,
  // the drive is measured on /v. When no parent is left, the used size is still returned and the
  // drive figures stay 0.
  for (;;) {
    std::error_code ec;
    (void)std::filesystem::status(p, ec);
    if (!ec) break;
    auto parent = library::parent_folder(p);
    if (!parent) return info;
    p = *parent;
  }
  if (auto space = platform::disk_space(p)) {
    info.free_bytes = space->available;
    info.total_bytes = space->total;
  }
  return info;
}

void storage_limit_candidates(std::vector<library::Clip>& clips, const std::string& keep_id,
                              const std::filesystem::path& clip_folder) {
  // erase_if keeps the order of what remains, which clips_to_free needs in order to take the
  // oldest first.
  std::erase_if(clips, [&](const library::Clip& c) {
    return c.favorite || c.trigger == library::kTriggerImport || c.id == keep_id || !under(c.path, clip_folder);
  });
}

std::vector<std::string> clips_to_free(const std::vector<library::Clip>& candidates, uint64_t excess) {
  uint64_t total = 0;
  for (const auto& c : candidates) total += c.size_bytes;
  // All or nothing: sizes 4, 3 and 5 with an excess of 13 give an empty list, since deleting all
  // 12 would not reach the limit.
  if (total < excess) return {};
  std::vector<std::string> ids;
  uint64_t remaining = excess;
  for (const auto& c : candidates) {
    if (remaining == 0) break;
    ids.push_back(c.id);
    // Comparing before subtracting keeps the unsigned value from wrapping. With sizes 4, 3, 5 and
    // an excess of 6, the first leaves 2, the second brings it to 0 and the third clip is kept.
    remaining = c.size_bytes >= remaining ? 0 : remaining - c.size_bytes;
  }
  return ids;
}

void enforce_storage_limit(Application& app, const std::string& keep_id) {
  auto state = app.state();
  auto settings = state->current_settings();
  if (!settings.storage_limit_gb) return;
  // Widened to 64 bits before multiplying: a limit of 50 gives 53687091200 bytes, too large for 32
  // bits.
  uint64_t limit = static_cast<uint64_t>(*settings.storage_limit_gb) * kGiB;
  auto counts = library::query_library_counts(*state->db);
  // A library exactly at its limit is left alone, so the excess below is at least 1 and an empty
  // pick can only mean that the candidates do not suffice.
  if (!counts || counts->size_bytes <= limit) return;
  uint64_t excess = counts->size_bytes - limit;

  library::ClipQuery oldest_first{"all", std::nullopt, std::nullopt, "oldest"};
  auto clips = library::query_clips(*state->db, oldest_first);
  if (!clips) return;
  storage_limit_candidates(*clips, keep_id, settings.recorder.clip_folder);
  auto ids = clips_to_free(*clips, excess);
  std::string title(kAppName);
  // exchange() reads and sets the flag in one step, so just one of several concurrent calls shows
  // the notice.
  if (ids.empty()) {
    // Even every candidate would not be enough: delete nothing, say so once.
    if (!g_storage_full_notified.exchange(true))
      app.shell().notify(title, std::string(i18n::translate(settings.language, "notify.storageFull")));
    return;
  }
  // The event and the notice follow only a successful deletion.
  if (!delete_clips_forever(app, ids)) return;
  emit_library_change(app, reason::kStorageLimit, nullptr);
  app.shell().notify(title, std::string(i18n::translate(settings.language, "notify.storageFreed")));
}

std::vector<std::filesystem::path> scan_videos(const std::filesystem::path& folder, unsigned depth) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return out;
  // increment() reports through ec instead of throwing; a listing that breaks off midway yields
  // the videos found so far.
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    auto path = folder / it->path().filename();
    // This lower-cased, repaired copy serves comparisons only, so CLIP.MP4 matches while the
    // returned path keeps its original bytes.
    std::string name = unicode::to_lower(unicode::to_valid_utf8(it->path().filename().native()));
    // Tested before the extension, so a folder called x.mp4 is not taken for a video. Linked
    // folders count as folders too, and the falling depth is what ends a cycle of links.
    if (is_folder(path)) {
      if (depth > 0 && !name.starts_with(".") && name != "talvo clips") {
        auto inner = scan_videos(path, depth - 1);
        out.insert(out.end(), inner.begin(), inner.end());
      }
      continue;
    }
    if (name.ends_with(".mp4")) out.push_back(std::move(path));
  }
  return out;
}

std::vector<ImportSource> find_import_sources(const std::filesystem::path& home) {
  struct Candidate {
    const char* kind;
    std::filesystem::path folder;
  };
  const Candidate candidates[] = {
      {"medal", home / "Videos" / "Medal"},
      {"shadowplay", home / "Videos" / "NVIDIA"},
      {"gamebar", home / "Videos" / "Captures"},
  };
  std::vector<ImportSource> accepted;
  for (const auto& c : candidates) {
    bool overlaps = false;
    // Compares with accepted folders only: one that was missing or held no videos does not block a
    // later candidate. Without this, nested folders would offer the same videos twice.
    for (const auto& a : accepted)
      if (under(c.folder, a.path) || under(a.path, c.folder)) overlaps = true;
    if (overlaps || !is_folder(c.folder)) continue;
    auto videos = static_cast<uint32_t>(scan_videos(c.folder, 4).size());
    if (videos == 0) continue;
    accepted.push_back({c.kind, c.folder, videos});
  }
  return accepted;
}

std::vector<ImportSource> find_import_sources() {
  auto home = platform::home_folder();
  return find_import_sources(home ? *home : std::filesystem::path());
}

}  // namespace talvo::app
