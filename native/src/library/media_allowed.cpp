#include "library/media_allowed.hpp"

#include <system_error>

#include "editor/media_kind.hpp"
#include "editor/path_under.hpp"
#include "library/clip_edits.hpp"
#include "library/path_text.hpp"
#include "library/projects.hpp"
#include "util/paths.hpp"

namespace talvo::library {

std::optional<std::filesystem::path> media_allowed(db::Database& db, const settings::AppSettings& settings,
                                                   const std::filesystem::path& path) {
  if (!paths::is_absolute(path.native())) return std::nullopt;
  auto resolved = editor::canonical_or_none(path);
  if (!resolved) return std::nullopt;
  std::filesystem::path canonical = std::move(*resolved);
  // Only a regular file: a device or a pipe named like a video would hang or
  // stream forever once opened.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(canonical, ec) || ec) return std::nullopt;
  if (!editor::media_kind(canonical)) return std::nullopt;

  // A library clip, matched as the caller wrote it.
  if (auto stored = clip_path_exists(db, path); stored && *stored) return canonical;
  if (auto picked = editor_media_known(db, path_text(canonical)); picked && *picked) return canonical;

  if (auto folder = editor::canonical_or_none(settings.recorder.clip_folder);
      folder && paths::lies_under(canonical.native(), folder->native()))
    return canonical;
  if (editor::path_under_any(settings.library_folders, canonical)) return canonical;
  return std::nullopt;
}

}  // namespace talvo::library
