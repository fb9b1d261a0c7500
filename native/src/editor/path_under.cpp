/*
 * Resolves paths to canonical form and tests one against a list of folders, resolving these in
 * turn until one matches. The path tested must already be canonical, because it is compared as
 * given.
 */
#include "editor/path_under.hpp"

#include <system_error>

#include "util/paths.hpp"

namespace talvo::editor {

std::optional<std::filesystem::path> canonical_or_none(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

bool path_under_any(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& canonical) {
  for (const auto& folder : folders) {
    auto resolved = canonical_or_none(folder);
    if (!resolved) continue;
    if (paths::lies_under(canonical.native(), resolved->native())) return true;
  }
  return false;
}

}  // namespace talvo::editor
