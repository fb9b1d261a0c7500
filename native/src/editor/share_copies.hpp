#pragma once
// Share copies: smaller re-encodings of a clip made to fit a chat service's
// size limit. The page encodes them and streams the bytes through the export
// sessions; here they get one folder per share key under "share" in the
// application data folder, are reused instead of encoded again while their
// key's copy is there, and can be put on the clipboard or shown in their
// folder — only files inside the share folder. They are never library clips.
//
// Thread rules: share_begin and share_finish run as tasks; share_copy and
// share_reveal on the main thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "editor/editor_state.hpp"
#include "protocol/json/record.hpp"
#include "util/error.hpp"

namespace talvo::app {
class Application;
}

namespace talvo::editor {

inline constexpr std::string_view kShareFolderName = "share";
inline constexpr std::string_view kInvalidShareKey = "invalid share key";
inline constexpr std::string_view kNotAShareFile = "not a share file";
inline constexpr std::size_t kShareKeyMaxBytes = 96;

struct ShareFile {
  std::optional<uint32_t> id;  // none when nothing is to be written
  std::filesystem::path path;
  uint64_t size_bytes = 0;
};

// 1 to 96 bytes of ASCII letters, digits, "-" and "_": a key can never name
// a folder outside the share folder.
bool valid_share_key(std::string_view key);

// The first entry of the folder, in listing order, whose extension is "mp4"
// in any case; none when there is none or the folder cannot be listed.
std::optional<std::filesystem::path> find_share_video(const std::filesystem::path& folder);

// Reuses the key's finished copy when there is one of non-zero length and,
// with `max_bytes`, no larger (its time set to now); else opens a new work
// file under a new session (a copy over `max_bytes` is deleted first).
Result<ShareFile> begin_share(EditorState& state, const std::filesystem::path& data_dir, std::string_view key,
                              std::string_view name, std::optional<uint64_t> max_bytes = std::nullopt);

// Closes the session's file and puts it in place of the finished copy; a
// session any of whose writes failed is refused and its work file deleted.
// `language` chooses the texts.
Result<ShareFile> finish_share(EditorState& state, uint32_t id, std::string_view language);

// The path as received when it names a regular file inside the share
// folder (compared on final paths, component by component).
Result<std::filesystem::path> check_share_file(const std::filesystem::path& data_dir,
                                               const std::filesystem::path& path);

// Command bodies that need the application.
Result<void> share_copy(app::Application& app, const std::filesystem::path& path);
Result<void> share_reveal(app::Application& app, const std::filesystem::path& path);

}  // namespace talvo::editor

namespace talvo::json {

template <>
struct RecordSpec<editor::ShareFile> {
  using T = editor::ShareFile;
  static constexpr std::string_view name = "ShareFile";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("path", &T::path), field("sizeBytes", &T::size_bytes));
};

}  // namespace talvo::json
