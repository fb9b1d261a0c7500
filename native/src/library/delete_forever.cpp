/*
 * Permanent deletion works in passes: the requested clips are loaded, their files are removed one
 * clip at a time, and the ids collected in `gone` then lose their rows in a single call. Settings
 * are read once before the file pass, so the same folders and language apply to every clip.
 */
#include "library/delete_forever.hpp"

#include <system_error>

#include "i18n/system_reason.hpp"
#include "i18n/translate.hpp"
#include "library/clip_edits.hpp"
#include "library/clip_files.hpp"
#include "library/clip_rows.hpp"

namespace talvo::library {

namespace {

constexpr std::string_view kOutsideKey = "error.fileOutsideFolders";

// Called only for a removal that is not gone(); any outcome but Outside is explained from its
// system error code.
std::string kept_reason(const VideoRemoval& removal, std::string_view language) {
  if (removal.outcome == VideoRemoval::Outcome::Outside) return std::string(i18n::translate(language, kOutsideKey));
  return i18n::explain_system_error(language, std::error_code(removal.error, std::system_category()));
}

}  // namespace

std::filesystem::path thumbnails_folder(const std::filesystem::path& data_dir) { return data_dir / "thumbnails"; }

Result<Deletion> delete_clips_forever(LibraryHost& host, const std::vector<std::string>& ids,
                                      bool keep_imported_videos) {
  std::vector<Clip> clips;
  for (const auto& id : ids) {
    auto clip = load_clip(host.database(), id);
    if (!clip) return std::move(clip).error();
    if (*clip) clips.push_back(std::move(**clip));
  }
  auto settings = host.current_settings();
  DeletionScope scope(settings.recorder.clip_folder, settings.library_folders, thumbnails_folder(host.data_dir()));
  Deletion out;
  std::vector<std::string> gone;
  for (const auto& clip : clips) {
    // The video is never tried here, yet the id joins `gone`, so the row goes while the file
    // stays.
    if (keep_imported_videos && clip.trigger == kTriggerImport) {
      remove_clip_thumbnail(clip, scope);
      gone.push_back(clip.id);
      continue;
    }
    auto removal = remove_clip_files(clip, scope);
    if (removal.gone()) gone.push_back(clip.id);
    else out.kept.push_back({clip.id, clip.path, kept_reason(removal, settings.language)});
  }
  auto rows = delete_clip_rows(host.database(), gone);
  if (!rows) return std::move(rows).error();
  // Counted from what the row deletion returned, not from the size of `gone`.
  out.deleted = static_cast<uint32_t>(rows->size());
  return out;
}

}  // namespace talvo::library
