/*
 * Looks in a few usual folders for videos left by other recorders and reports the folders worth
 * offering, with a count for each. Candidates are tried in a fixed order, and each one accepted
 * can rule out later ones that overlap it. The count comes from the same recursive walk the folder
 * import uses, so both follow one rule on what is a video and which folders are entered.
 */
#include "library/import_sources.hpp"

#include <algorithm>

#include "platform/user_profile.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"

namespace talvo::library {

namespace {

// Kept in lower case because it is compared with a lower-cased name.
constexpr std::string_view kOwnClipFolder = "talvo clips";
constexpr std::string_view kVideoSuffix = ".mp4";

// Appends to one shared list, so a folder that fails to open or list keeps what was found before
// it. The depth limit also ends the walk when a link leads back to a parent folder.
void scan_into(std::vector<std::filesystem::path>& out, const std::filesystem::path& folder, uint32_t depth) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    auto path = folder / it->path().filename();
    auto name = unicode::to_lower(unicode::to_valid_utf8(it->path().filename().native()));
    std::error_code kind_ec;
    // Links followed; an entry whose kind cannot be read is judged by its name.
    bool dir = std::filesystem::is_directory(path, kind_ec) && !kind_ec;
    if (dir) {
      // Depth is unsigned: the test for zero must come before the subtraction, or it would wrap to
      // 4294967295.
      if (depth > 0 && !name.starts_with('.') && name != kOwnClipFolder) scan_into(out, path, depth - 1);
      continue;
    }
    if (name.ends_with(kVideoSuffix)) out.push_back(std::move(path));
  }
}

bool overlaps(const std::filesystem::path& a, const std::filesystem::path& b) {
  return paths::lies_under(a.native(), b.native()) || paths::lies_under(b.native(), a.native());
}

}  // namespace

std::vector<std::filesystem::path> scan_videos(const std::filesystem::path& folder, uint32_t depth) {
  std::vector<std::filesystem::path> out;
  scan_into(out, folder, depth);
  return out;
}

std::vector<ImportSource> import_candidates(const std::optional<std::string>& home) {
  // An unknown profile folder is the empty path: the candidates become
  // relative to the working folder.
  auto videos = std::filesystem::path(home.value_or(std::string())) / "Videos";
  return {
      {"medal", videos / "Medal", 0},
      {"shadowplay", videos / "NVIDIA", 0},
      {"gamebar", videos / "Captures", 0},
  };
}

std::vector<ImportSource> find_import_sources() { return find_import_sources(platform::user_profile_folder()); }

std::vector<ImportSource> find_import_sources(const std::optional<std::string>& home) {
  std::vector<ImportSource> accepted;
  for (auto& candidate : import_candidates(home)) {
    // Compared with accepted folders only: a missing or empty candidate blocks none after it.
    bool inside = std::any_of(accepted.begin(), accepted.end(),
                              [&](const ImportSource& s) { return overlaps(candidate.path, s.path); });
    if (inside) continue;
    std::error_code ec;
    if (!std::filesystem::is_directory(candidate.path, ec) || ec) continue;
    auto found = scan_videos(candidate.path, kScanDepth).size();
    if (found == 0) continue;
    candidate.videos = static_cast<uint32_t>(std::min<size_t>(found, UINT32_MAX));
    accepted.push_back(std::move(candidate));
  }
  return accepted;
}

}  // namespace talvo::library
