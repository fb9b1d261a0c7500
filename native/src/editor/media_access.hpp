#pragma once
// The pages never read the disk themselves: they ask for a numbered handle on
// a media file the library accepts (a clip, a file in the clip or library
// folders, or one the user picked for the editor), read byte ranges through
// it and give it back. Files enter the editor through the native picker,
// which registers each one and lets the pages load it by URL.
//
// Thread rules: media_open, media_read and editor_pick_media run as tasks
// (reads on the blocking pool); media_close runs on the main thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "editor/desktop.hpp"
#include "editor/editor_state.hpp"
#include "platform/dialogs.hpp"
#include "protocol/json/record.hpp"
#include "shell/invoke.hpp"
#include "util/error.hpp"

namespace talvo::app {
class Application;
}

namespace talvo::editor {

// Largest read answered at once.
inline constexpr uint64_t kMaxMediaRead = 32ull * 1024 * 1024;
inline constexpr std::string_view kReadTooLarge = "read too large: ";
inline constexpr std::string_view kMediaHandleClosed = "media handle closed";
inline constexpr std::string_view kChannelClosed = "channel closed";

struct OpenedMedia {
  uint32_t handle = 0;
  uint64_t size = 0;
};

struct PickedMedia {
  std::string path;  // as the picker gave it
  std::string kind;
  uint64_t size_bytes = 0;
};

// Opens an accepted file (already judged by the library; `canonical` is its
// final path) and registers the handle. `received` is the path as the page
// sent it, for the error texts.
Result<OpenedMedia> open_media(EditorState& state, const std::filesystem::path& received,
                               const std::filesystem::path& canonical);

// Blocking: up to `length` bytes at `offset`, fewer at the end of the file.
Result<shell::Bytes> read_media(const platform::File& file, uint64_t offset, uint64_t length);

// The picker's title and filters for the kind argument ("video", "audio",
// "image"; anything else gets every kind), texts in `language`.
platform::OpenDialogOptions pick_dialog_options(std::string_view kind, std::string_view language);

// The command bodies.
asio::awaitable<Result<OpenedMedia>> media_open(app::Application& app, EditorState& state, std::string path);
asio::awaitable<Result<shell::Bytes>> media_read(app::Application& app, EditorState& state, uint32_t handle,
                                                 uint64_t offset, uint64_t length);
void media_close(EditorState& state, uint32_t handle);
asio::awaitable<Result<std::vector<PickedMedia>>> editor_pick_media(app::Application& app, EditorDesktop& desktop,
                                                                    std::string kind);

}  // namespace talvo::editor

namespace talvo::json {

template <>
struct RecordSpec<editor::OpenedMedia> {
  using T = editor::OpenedMedia;
  static constexpr std::string_view name = "OpenedMedia";
  static constexpr auto fields = std::make_tuple(field("handle", &T::handle), field("size", &T::size));
};

template <>
struct RecordSpec<editor::PickedMedia> {
  using T = editor::PickedMedia;
  static constexpr std::string_view name = "PickedMedia";
  static constexpr auto fields =
      std::make_tuple(field("path", &T::path), field("kind", &T::kind), field("sizeBytes", &T::size_bytes));
};

}  // namespace talvo::json
