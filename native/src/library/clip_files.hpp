#pragma once
// The file side of deleting clips for good: the video, the sub-folder of the
// clip folder it leaves empty, and the thumbnail this program owns.
//
// Thread rules: any thread; blocking file work, no lock held.

#include <filesystem>

#include <vector>

#include "library/clip.hpp"
#include "util/paths.hpp"

namespace talvo::library {

// Deletes the clip's video file; when that worked, removes the folder that
// held it if that folder is now empty, lies under the clip folder and is not
// the clip folder itself (only that one folder, never its parents); then the
// thumbnail step. Every failure is dropped.
void remove_clip_files(const Clip& clip, const std::filesystem::path& thumbnails_folder,
                       const std::filesystem::path& clip_folder);

// The thumbnail step alone: deletes the clip's thumbnail when it is not the
// clip's own file and either lies in the thumbnails folder or in a folder
// named exactly ".thumbnails". A thumbnail placed anywhere else is not ours
// and stays. Failures are dropped.
void remove_clip_thumbnail(const Clip& clip, const std::filesystem::path& thumbnails_folder);

// True when `path` lies under `folder` component by component and has no
// ".." component, so a stored path can never reach outside the folder it
// names by climbing back out of it. An empty folder holds nothing.
bool lies_strictly_under(const std::filesystem::path& path, const std::filesystem::path& folder);

// The same test against one folder for many paths: the folder is split once.
class FolderTest {
 public:
  explicit FolderTest(const std::filesystem::path& folder);
  bool holds(const std::filesystem::path& path) const;

 private:
  std::vector<paths::Component> folder_;
  bool usable_ = true;
};

}  // namespace talvo::library
