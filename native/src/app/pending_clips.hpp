#pragma once
// Clips and screenshots the recorder wrote whose rows the library could not
// take yet (a locked or full database), kept in a file beside the database
// so that quitting, a crash or a power cut loses none of them: the next run
// reads them back and stores them.
//
// The file holds one item per line: eight hexadecimal digits of the line's
// CRC-32, a space, and the item as JSON. New items are appended and flushed
// to the disk before the user is told they will be added later; the whole
// file is replaced (a temporary file, flushed, renamed over it) when items
// leave it. A line cut short by a crash, or damaged on the disk, fails its
// check and is skipped alone; a file with such lines is copied aside before
// it is replaced, so nothing is destroyed unseen.
//
// A full disk must not stop the one write that keeps a clip: a small reserve
// file is kept beside it and given up when a write finds no room.
//
// Thread rules: not thread-safe; one owner (the recorder host's strand).
// Blocking file work.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "protocol/rpc/clip.hpp"
#include "util/error.hpp"

namespace talvo::app {

struct PendingItem {
  // A clip (from clipSaved or sessionSaved) or, when `shot` is set, a
  // screenshot, stored under `shot_id`.
  rpc::ClipInfo clip;
  std::optional<rpc::ScreenshotInfo> shot;
  std::string shot_id;
  // The folder that held the file when the recorder reported it (the clip
  // folder, one used earlier in that run, a library folder): the item stays
  // acceptable there at the next start, whatever the folders are then.
  std::filesystem::path folder;
  // Read back from the file at start rather than reported in this run.
  bool recovered = false;

  const std::filesystem::path& path() const { return shot ? shot->path : clip.path; }
};

// One line of the file, its line end included; fails only for a path that
// is not valid UTF-8.
Result<std::string> pending_line(const PendingItem& item);
// The item of one line (without its line end); none when the check or the
// JSON fails.
std::optional<PendingItem> read_pending_line(std::string_view line);

class PendingClipFile {
 public:
  explicit PendingClipFile(std::filesystem::path data_dir);

  struct Loaded {
    std::vector<PendingItem> items;
    std::size_t damaged = 0;  // lines skipped
    // Where a file with damaged lines was copied before it is replaced.
    std::optional<std::filesystem::path> kept_aside;
  };
  // What the file holds now (nothing when it does not exist). Fails only
  // when an existing file cannot be read at all.
  Result<Loaded> load();

  // Adds the items at the end of the file, on the disk when this returns.
  Result<void> append(const std::vector<PendingItem>& items);
  // Makes the file hold exactly these items (removes it when none), on the
  // disk when this returns; either the old or the new content survives a
  // crash in between.
  Result<void> replace(const std::vector<PendingItem>& items);

  // Creates the reserve when it is missing and there is room; quiet.
  void keep_reserve();

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& reserve_path() const { return reserve_; }

  static constexpr uint64_t kReserveBytes = 1 << 20;

 private:
  // Runs `write`; when it fails for lack of room, gives up the reserve and
  // runs it once more.
  template <class Write>
  Result<void> with_room(Write write);

  std::filesystem::path dir_;
  std::filesystem::path path_;
  std::filesystem::path reserve_;
};

}  // namespace talvo::app
