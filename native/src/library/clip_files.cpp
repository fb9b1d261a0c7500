#include "library/clip_files.hpp"

#include <unistd.h>

#include <algorithm>

#include "util/paths.hpp"

namespace talvo::library {

namespace {

bool has_parent_component(const std::vector<paths::Component>& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [](const paths::Component& c) { return c.kind == paths::Component::Kind::Parent; });
}

bool has_parent_component(std::string_view path) { return has_parent_component(paths::components(path)); }

// unlink rather than std::filesystem::remove: a stored path that names a
// folder must not take an empty folder with it, and a link goes as a link.
bool delete_file(const std::filesystem::path& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

}  // namespace

FolderTest::FolderTest(const std::filesystem::path& folder)
    : folder_(paths::components(folder.native())),
      // An empty folder would have every path under it: it holds none.
      usable_(!folder_.empty() && !has_parent_component(folder_)) {}

bool FolderTest::holds(const std::filesystem::path& path) const {
  if (!usable_) return false;
  auto parts = paths::components(path.native());
  if (parts.size() < folder_.size() || has_parent_component(parts)) return false;
  return std::equal(folder_.begin(), folder_.end(), parts.begin());
}

bool lies_strictly_under(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return FolderTest(folder).holds(path);
}

void remove_clip_thumbnail(const Clip& clip, const std::filesystem::path& thumbnails_folder) {
  if (!clip.thumbnail_path) return;
  const auto& thumb = *clip.thumbnail_path;
  if (paths::same_path(thumb.native(), clip.path.native())) return;
  bool owned = lies_strictly_under(thumb, thumbnails_folder);
  if (!owned && !has_parent_component(thumb.native())) {
    auto parent = paths::parent(thumb.native());
    auto name = parent ? paths::file_name(*parent) : std::nullopt;
    owned = name && *name == ".thumbnails";
  }
  if (owned) delete_file(thumb);
}

void remove_clip_files(const Clip& clip, const std::filesystem::path& thumbnails_folder,
                       const std::filesystem::path& clip_folder) {
  if (delete_file(clip.path)) {
    auto parent = paths::parent(clip.path.native());
    if (parent && !paths::same_path(*parent, clip_folder.native()) &&
        lies_strictly_under(std::filesystem::path(*parent), clip_folder)) {
      // rmdir only removes an empty folder: one that still holds anything stays.
      ::rmdir(std::string(*parent).c_str());
    }
  }
  remove_clip_thumbnail(clip, thumbnails_folder);
}

}  // namespace talvo::library
