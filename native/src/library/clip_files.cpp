/*
 * Deletes a clip's video and thumbnail from disk, with every deletion going through a
 * DeletionScope that turns a stored path into the real one to unlink, or refuses it. The video
 * goes first, and its outcome decides whether the thumbnail is tried at all. FolderTest is a
 * separate check on path text alone: it never looks at the disk, so it does not see links.
 */
#include "library/clip_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>

#include "util/paths.hpp"

namespace talvo::library {

namespace {

bool has_parent_component(const std::vector<paths::Component>& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [](const paths::Component& c) { return c.kind == paths::Component::Kind::Parent; });
}

// unlink rather than std::filesystem::remove: a stored path that names a
// folder must not take an empty folder with it, and a link goes as a link.
bool delete_file(const std::filesystem::path& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

VideoRemoval remove_clip_video(const Clip& clip, const DeletionScope& scope) {
  using Outcome = VideoRemoval::Outcome;
  struct stat st {};
  if (clip.path.empty()) return {Outcome::AlreadyGone, 0};
  // lstat examines a link itself, so a link whose target is gone still counts as present. ENOTDIR
  // means that something on the way is not a folder, so no file can be there; any other error
  // leaves the question open and must not pass for gone.
  if (::lstat(clip.path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {Outcome::AlreadyGone, 0};
    return {Outcome::Failed, errno};
  }
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return {Outcome::NotAFile, 0};
  auto real = scope.video(clip.path);
  if (!real) return {Outcome::Outside, 0};
  if (!delete_file(*real)) {
    // Saved before later calls can overwrite it. ENOENT here means the file vanished after the
    // lstat above.
    int err = errno;
    if (err == ENOENT) return {Outcome::AlreadyGone, 0};
    return {Outcome::Failed, err};
  }
  // Taken from the real path, where the file was unlinked, not from the stored one. A failed rmdir
  // does not change the outcome.
  auto parent = paths::parent(real->native());
  // rmdir only removes an empty folder: one that still holds anything stays.
  if (parent && scope.inside_clip_folder(std::filesystem::path(*parent))) ::rmdir(std::string(*parent).c_str());
  return {Outcome::Deleted, 0};
}

}  // namespace

FolderTest::FolderTest(const std::filesystem::path& folder)
    : folder_(paths::components(folder.native())),
      // An empty folder would have every path under it: it holds none.
      usable_(!folder_.empty() && !has_parent_component(folder_)) {}

bool FolderTest::holds(const std::filesystem::path& path) const {
  if (!usable_) return false;
  auto parts = paths::components(path.native());
  // The size check must come first: std::equal reads as many parts of the path as the folder has.
  // Whole components are compared, so /a/b does not hold /a/bc/x.
  if (parts.size() < folder_.size() || has_parent_component(parts)) return false;
  return std::equal(folder_.begin(), folder_.end(), parts.begin());
}

DeletionScope::DeletionScope(const std::filesystem::path& clip_folder,
                             const std::vector<std::filesystem::path>& library_folders,
                             const std::filesystem::path& thumbnails_folder)
    : clip_folder_({clip_folder}),
      video_folders_([&] {
        std::vector<std::filesystem::path> folders{clip_folder};
        folders.insert(folders.end(), library_folders.begin(), library_folders.end());
        return folders;
      }()),
      thumbnails_({thumbnails_folder}) {}

std::optional<std::filesystem::path> DeletionScope::video(const std::filesystem::path& stored) const {
  if (auto inside = video_folders_.locate(stored)) return inside;
  auto real = real_location(stored);
  if (real && paths::same_path(real->native(), stored.native())) return real;
  return std::nullopt;
}

std::optional<std::filesystem::path> DeletionScope::thumbnail(const std::filesystem::path& stored) const {
  if (auto ours = thumbnails_.locate(stored)) return ours;
  auto real = video(stored);
  if (!real) return std::nullopt;
  // The folder name is read from the real path, so a link called .thumbnails does not qualify by
  // its own name.
  auto parent = paths::parent(real->native());
  auto name = parent ? paths::file_name(*parent) : std::nullopt;
  if (name && *name == ".thumbnails") return real;
  return std::nullopt;
}

bool DeletionScope::inside_clip_folder(const std::filesystem::path& real_folder) const {
  return clip_folder_.holds_below(real_folder);
}

void remove_clip_thumbnail(const Clip& clip, const DeletionScope& scope) {
  if (!clip.thumbnail_path) return;
  const auto& thumb = *clip.thumbnail_path;
  // Callers may run this step alone, and without this check it could then delete the video itself.
  if (paths::same_path(thumb.native(), clip.path.native())) return;
  if (auto real = scope.thumbnail(thumb)) delete_file(*real);
}

VideoRemoval remove_clip_files(const Clip& clip, const DeletionScope& scope) {
  auto video = remove_clip_video(clip, scope);
  // NotAFile counts as gone too, so the thumbnail is tried even when a folder stands at the
  // video's path.
  if (video.gone()) remove_clip_thumbnail(clip, scope);
  return video;
}

VideoRemoval remove_clip_files(const Clip& clip, const std::filesystem::path& thumbnails_folder,
                               const std::filesystem::path& clip_folder) {
  return remove_clip_files(clip, DeletionScope(clip_folder, {}, thumbnails_folder));
}

}  // namespace talvo::library
