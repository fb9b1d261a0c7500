#include "library/delete_forever.hpp"

#include "library/clip_edits.hpp"
#include "library/clip_files.hpp"

namespace talvo::library {

std::filesystem::path thumbnails_folder(const std::filesystem::path& data_dir) { return data_dir / "thumbnails"; }

Result<uint32_t> delete_clips_forever(LibraryHost& host, const std::vector<std::string>& ids) {
  auto rows = delete_clip_rows(host.database(), ids);
  if (!rows) return std::move(rows).error();
  auto thumbs = thumbnails_folder(host.data_dir());
  auto clip_folder = host.current_settings().recorder.clip_folder;
  for (const auto& clip : *rows) remove_clip_files(clip, thumbs, clip_folder);
  return static_cast<uint32_t>(rows->size());
}

}  // namespace talvo::library
