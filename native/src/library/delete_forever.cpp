#include "library/delete_forever.hpp"

#include "library/clip_edits.hpp"
#include "library/clip_files.hpp"

namespace talvo::library {

std::filesystem::path thumbnails_folder(const std::filesystem::path& data_dir) { return data_dir / "thumbnails"; }

Result<uint32_t> delete_clips_forever(LibraryHost& host, const std::vector<std::string>& ids) {
  auto rows = delete_clip_rows(host.database(), ids);
  if (!rows) return std::move(rows).error();
  auto settings = host.current_settings();
  DeletionScope scope(settings.recorder.clip_folder, settings.library_folders, thumbnails_folder(host.data_dir()));
  for (const auto& clip : *rows) remove_clip_files(clip, scope);
  return static_cast<uint32_t>(rows->size());
}

}  // namespace talvo::library
