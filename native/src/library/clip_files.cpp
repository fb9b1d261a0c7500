#include "library/clip_files.hpp"

#include <unistd.h>

#include <algorithm>

#include "util/paths.hpp"

namespace talvo::library {

namespace {

bool has_parent_component(std::string_view path) {
  auto parts = paths::components(path);
  return std::any_of(parts.begin(), parts.end(),
                     [](const paths::Component& c) { return c.kind == paths::Component::Kind::Parent; });
}

// unlink rather than std::filesystem::remove: a stored path that names a
// folder must not take an empty folder with it, and a link goes as a link.
bool delete_file(const std::filesystem::path& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

}  // namespace

bool lies_strictly_under(const std::filesystem::path& path, const std::filesystem::path& folder) {
  if (has_parent_component(path.native()) || has_parent_component(folder.native())) return false;
  return paths::lies_under(path.native(), folder.native());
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
