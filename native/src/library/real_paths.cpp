/*
 * Turns path text into real locations and tests these against a set of folders. A path must pass
 * usable before the platform resolves its folder; the last name is then put back as written.
 * RealFolders resolves its folders once, when built, and its later tests compare text against
 * those results.
 */
#include "library/real_paths.hpp"

#include <algorithm>

#include "platform/canonical.hpp"
#include "util/paths.hpp"

namespace talvo::library {

namespace {

// A ".." is refused because the last name is joined back unresolved: it could seem to lie under a
// folder while leading out of it.
bool usable(const std::filesystem::path& path) {
  if (path.empty() || !paths::is_absolute(path.native())) return false;
  auto parts = paths::components(path.native());
  return std::none_of(parts.begin(), parts.end(),
                      [](const paths::Component& c) { return c.kind == paths::Component::Kind::Parent; });
}

std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  auto real = platform::canonical_path(path);
  if (!real) return std::nullopt;
  return std::move(*real);
}

}  // namespace

std::optional<std::filesystem::path> real_location(const std::filesystem::path& path, bool follow_last) {
  if (!usable(path)) return std::nullopt;
  if (follow_last) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link with a missing target counts as existing
    // and ends as none. A file that is missing or cannot be examined falls through to its folder
    // plus name.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec)
      return resolved(path);
  }
  auto parent = paths::parent(path.native());
  auto name = paths::file_name(path.native());
  if (!parent || !name) return resolved(path);  // the root itself
  auto folder = resolved(std::filesystem::path(std::string(*parent)));
  if (!folder) return std::nullopt;
  // With /clips a link to /mnt/big, "/clips/a.mp4" gives "/mnt/big/a.mp4".
  return *folder / std::string(*name);
}

RealFolders::RealFolders(const std::vector<std::filesystem::path>& folders) {
  for (const auto& f : folders) {
    if (!usable(f)) continue;
    if (auto real = resolved(f)) real_.push_back(std::move(*real));
  }
}

std::optional<std::filesystem::path> RealFolders::location_of(const std::filesystem::path& path) const {
  if (!usable(path)) return std::nullopt;
  auto parent = paths::parent(path.native());
  auto name = paths::file_name(path.native());
  // Unlike real_location, the root has no location here.
  if (!parent || !name) return std::nullopt;
  std::string key(*parent);
  auto it = parents_.find(key);
  // Failures are remembered too: a parent that could not be resolved is not asked for again during
  // this object's life.
  if (it == parents_.end()) it = parents_.emplace(key, resolved(std::filesystem::path(key))).first;
  if (!it->second) return std::nullopt;
  return *it->second / std::string(*name);
}

std::optional<std::filesystem::path> RealFolders::locate(const std::filesystem::path& path) const {
  if (real_.empty()) return std::nullopt;
  auto location = location_of(path);
  if (!location || !contains(*location)) return std::nullopt;
  return location;
}

// Expects a location already resolved; a path with links on the way would be compared by its text
// alone.
bool RealFolders::contains(const std::filesystem::path& location) const {
  return std::any_of(real_.begin(), real_.end(),
                     [&](const std::filesystem::path& f) { return paths::lies_under(location.native(), f.native()); });
}

// With /a and /a/b as folders, /a gives false, but /a/b gives true because it lies below /a.
bool RealFolders::holds_below(const std::filesystem::path& location) const {
  return std::any_of(real_.begin(), real_.end(), [&](const std::filesystem::path& f) {
    return paths::lies_under(location.native(), f.native()) && !paths::same_path(location.native(), f.native());
  });
}

}  // namespace talvo::library
