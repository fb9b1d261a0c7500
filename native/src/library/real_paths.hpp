#pragma once
// Where a stored path really is. A stored path is text: a folder on the way
// may be a link to anywhere, so "under the clip folder" as text says nothing
// about where a deletion lands or what a folder opened to the pages holds.
//
// Thread rules: any thread; blocking (asks the file system).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvo::library {

// The path with every folder on the way resolved (links followed). The last
// component is followed too with `follow_last`; without it a link there stays
// the link, as a deletion must see it (it removes the link, never what the
// link points to). None for an empty or relative path, one with a ".."
// component, a path whose folder cannot be resolved, or (with `follow_last`)
// one whose file exists but cannot be resolved.
std::optional<std::filesystem::path> real_location(const std::filesystem::path& path, bool follow_last = false);

// Tests real locations (last component kept as it is) against folders taken
// at their real paths, each resolved once; folders that cannot be resolved
// hold nothing. Remembers each resolved parent folder, so testing the many
// clips of a few folders asks the file system a few times.
class RealFolders {
 public:
  explicit RealFolders(const std::vector<std::filesystem::path>& folders);

  // The real location of `path` when it lies under one of the folders (a
  // folder itself included).
  std::optional<std::filesystem::path> locate(const std::filesystem::path& path) const;
  bool holds(const std::filesystem::path& path) const { return locate(path).has_value(); }
  // True when the real `location` lies under one of the folders (a folder
  // itself included), or strictly below one.
  bool contains(const std::filesystem::path& location) const;
  bool holds_below(const std::filesystem::path& location) const;

 private:
  std::optional<std::filesystem::path> location_of(const std::filesystem::path& path) const;

  std::vector<std::filesystem::path> real_;
  mutable std::map<std::string, std::optional<std::filesystem::path>> parents_;
};

}  // namespace talvo::library
