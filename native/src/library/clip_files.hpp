#pragma once
// The file side of deleting clips for good: the video, the sub-folder of the
// clip folder it leaves empty, and the thumbnail this program owns.
//
// Thread rules: any thread; blocking file work, no lock held.

#include <filesystem>
#include <optional>
#include <vector>

#include "library/clip.hpp"
#include "library/real_paths.hpp"
#include "util/paths.hpp"

namespace talvo::library {

// Where a deletion may land, decided on real paths (links resolved), never
// on the stored text alone: a link inside the clip folder must not lead a
// deletion outside it. A video is deleted only inside the clip folder or a
// library folder, or where its stored path is where it really is (no link
// and no ".." on the way); a link there is removed, never followed.
class DeletionScope {
 public:
  DeletionScope(const std::filesystem::path& clip_folder, const std::vector<std::filesystem::path>& library_folders,
                const std::filesystem::path& thumbnails_folder);

  // The real location to delete for a stored video path, if it may go.
  std::optional<std::filesystem::path> video(const std::filesystem::path& stored) const;
  // The real location to delete for a stored thumbnail path when the
  // thumbnail is ours: in the thumbnails folder, or in a folder named exactly
  // ".thumbnails" where a video could go.
  std::optional<std::filesystem::path> thumbnail(const std::filesystem::path& stored) const;
  // True for a real folder strictly inside the clip folder.
  bool inside_clip_folder(const std::filesystem::path& real_folder) const;

 private:
  RealFolders clip_folder_;
  RealFolders video_folders_;
  RealFolders thumbnails_;
};

// What became of a clip's video file.
struct VideoRemoval {
  enum class Outcome {
    Deleted,      // it was there and is gone now
    AlreadyGone,  // nothing at the stored path (or its folder is gone)
    NotAFile,     // a folder, a pipe or a device: no video, left alone
    Outside,      // it lies, links resolved, where no deletion may land
    Failed,       // the system refused (`error` holds its errno)
  };
  Outcome outcome = Outcome::AlreadyGone;
  int error = 0;
  // True when no video of the clip is left: its row may go.
  bool gone() const { return outcome != Outcome::Outside && outcome != Outcome::Failed; }
};

// Deletes the clip's video file where the scope lets it; when that worked,
// removes the folder that held it if that folder is now empty and lies
// strictly inside the clip folder (only that one folder, never its parents);
// then, once the video is gone, the thumbnail step (a video that stays keeps
// its row, and its row its picture). Says what became of the video; nothing
// else is reported.
VideoRemoval remove_clip_files(const Clip& clip, const DeletionScope& scope);
// The same with a scope of the clip folder and the thumbnails folder alone.
VideoRemoval remove_clip_files(const Clip& clip, const std::filesystem::path& thumbnails_folder,
                               const std::filesystem::path& clip_folder);

// The thumbnail step alone: deletes the clip's thumbnail when it is not the
// clip's own file and the scope says it is ours. A thumbnail placed anywhere
// else is not ours and stays. Failures are dropped.
void remove_clip_thumbnail(const Clip& clip, const DeletionScope& scope);

// True for a path that lies under `folder` component by component and has no
// ".." component, so a stored path can never reach outside the folder it
// names by climbing back out of it. An empty folder holds nothing. The folder
// is split once for many paths.
class FolderTest {
 public:
  explicit FolderTest(const std::filesystem::path& folder);
  bool holds(const std::filesystem::path& path) const;

 private:
  std::vector<paths::Component> folder_;
  bool usable_ = true;
};

}  // namespace talvo::library
