/*
 * Judges recorder paths in two stages: the path as written, then its real location with links
 * followed. Folder membership is tested on that real location.
 */
#include "app/recorder_paths.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "app/texts.hpp"
#include "util/paths.hpp"

namespace talvo::app {

std::optional<std::string_view> recorder_path_refusal(const std::filesystem::path& path,
                                                      const library::RealFolders& folders) {
  if (path.empty()) return text::kRefusedEmpty;
  if (!paths::is_absolute(path.native())) return text::kRefusedRelative;
  // Looked for before resolving, because the real location no longer shows the `..` parts.
  for (const auto& c : paths::components(path.native()))
    if (c.kind == paths::Component::Kind::Parent) return text::kRefusedParent;
  auto real = library::real_location(path, true);
  if (!real) return text::kRefusedUnresolved;
  struct stat st {};
  if (::stat(real->c_str(), &st) != 0) return errno == ENOENT ? text::kRefusedMissing : text::kRefusedUnresolved;
  if (!S_ISREG(st.st_mode)) return text::kRefusedNotFile;
  // Tested last, so this refusal implies a regular file, which refusal_worth_telling relies on.
  if (!folders.holds_below(*real)) return text::kRefusedOutside;
  return std::nullopt;
}

std::optional<std::filesystem::path> folder_holding(const std::filesystem::path& path,
                                                    const std::vector<std::filesystem::path>& folders) {
  auto real = library::real_location(path, true);
  if (!real) return std::nullopt;
  // Each folder is tried alone so the caller's own spelling is returned. With /v before /v/clips,
  // /v/clips/a.mp4 gives /v.
  for (const auto& folder : folders)
    if (library::RealFolders({folder}).holds_below(*real)) return folder;
  return std::nullopt;
}

bool refusal_worth_telling(std::string_view why) { return why == text::kRefusedOutside; }

}  // namespace talvo::app
