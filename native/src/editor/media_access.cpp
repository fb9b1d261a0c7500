/*
 * Gives pages numbered handles on media files and brings new files in through the native picker.
 * media_open has the library judge a path, then open_media opens the canonical form and registers
 * it in EditorState. media_read finds the file by its number and reads on the blocking pool, and
 * media_close removes the entry. editor_pick_media waits for the dialog's answer, records each
 * suitable file in the library, and only then lets the pages load it.
 */
#include "app/coroutine.hpp"
#include "editor/media_access.hpp"

#include <limits>
#include <system_error>

#include "app/application.hpp"
#include "app/library_commands.hpp"
#include "app/state.hpp"
#include "async/oneshot.hpp"
#include "editor/blocking.hpp"
#include "editor/localized.hpp"
#include "editor/media_kind.hpp"
#include "editor/path_under.hpp"
#include "library/media_allowed.hpp"
#include "library/projects.hpp"
#include "shell/answer_room.hpp"
#include "util/unicode.hpp"

namespace talvo::editor {
namespace {

// These lists only shape the dialog. editor_pick_media judges the chosen files by media_kind, so
// an extension added here must be added there too, or files with it are passed over.
const std::vector<std::string> kVideoExtensions{"mp4", "m4v", "mov", "mkv", "webm"};
const std::vector<std::string> kAudioExtensions{"mp3", "m4a", "aac", "wav", "ogg", "oga", "opus", "flac"};
const std::vector<std::string> kImageExtensions{"png", "jpg", "jpeg", "webp"};

std::string path_text(const std::filesystem::path& p) { return unicode::to_valid_utf8(p.native()); }

}  // namespace

Result<OpenedMedia> open_media(EditorState& state, const std::filesystem::path& received,
                               const std::filesystem::path& canonical) {
  // Opening the received path would follow its links again, perhaps to a file other than the one
  // the library judged.
  auto file = platform::File::open_read(canonical);
  if (!file) return Error(path_text(received) + ": " + file.error().to_string());
  auto size = file->size();
  if (!size) return std::move(size).error();
  // The number is taken only after the open and the size query succeed, so a failure registers no
  // handle.
  uint32_t handle = state.next_number();
  state.add_media(handle, std::make_shared<const platform::File>(std::move(*file)));
  return OpenedMedia{handle, *size};
}

Result<shell::Bytes> read_media(const platform::File& file, uint64_t offset, uint64_t length) {
  // Positions past the largest file offset hold nothing.
  constexpr uint64_t kLastOffset = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (offset >= kLastOffset) return shell::Bytes{};
  // The early return keeps the subtraction from wrapping, and the clamp keeps offset + got within
  // the signed range. An offset 10 below the limit with length 100 reads at most 10 bytes.
  length = std::min(length, kLastOffset - offset);
  // Into the room of an earlier read the page has taken in: no fresh pages.
  shell::Bytes buffer = shell::take_answer_bytes();
  buffer.resize(length);
  std::size_t got = 0;
  // One read may return fewer bytes than asked, so reading goes on until the buffer is full or a
  // read returns 0, the end of the file.
  while (got < buffer.size()) {
    auto n = file.read_at(offset + got, std::span(buffer).subspan(got));
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    got += *n;
  }
  // Drops the unread tail: 20 bytes asked at offset 90 of a 100-byte file give 10.
  buffer.resize(got);
  return buffer;
}

platform::OpenDialogOptions pick_dialog_options(std::string_view kind, std::string_view language) {
  platform::OpenDialogOptions options;
  options.multiple = true;
  options.title = localized_message(language, "editor.pickTitle");
  platform::FileFilter video{localized_message(language, "editor.filterVideo"), kVideoExtensions};
  platform::FileFilter audio{localized_message(language, "editor.filterAudio"), kAudioExtensions};
  platform::FileFilter image{localized_message(language, "editor.filterImage"), kImageExtensions};
  if (kind == "video") {
    options.filters = {video};
  } else if (kind == "audio") {
    options.filters = {audio};
  } else if (kind == "image") {
    options.filters = {image};
  } else {
    // Starts with the video extensions; the audio and image lists are appended below.
    platform::FileFilter all{localized_message(language, "editor.filterAll"), kVideoExtensions};
    all.extensions.insert(all.extensions.end(), kAudioExtensions.begin(), kAudioExtensions.end());
    all.extensions.insert(all.extensions.end(), kImageExtensions.begin(), kImageExtensions.end());
    options.filters = {all, video, audio, image};
  }
  return options;
}

asio::awaitable<Result<OpenedMedia>> media_open(app::Application& app, EditorState& state, std::string path) {
  auto core = app.state();
  auto settings = core->current_settings();
  std::filesystem::path received(path);
  auto canonical = library::media_allowed(*core->db, settings, received);
  if (!canonical) {
    // A file that went away is said as such: the page then tells the user
    // the clip's file is gone instead of an unexplained refusal.
    std::error_code ec;
    // Only an absolute path whose absence is established without an error counts as gone; if the
    // check itself fails, the answer is the general refusal.
    bool gone = received.is_absolute() && !std::filesystem::exists(received, ec) && !ec;
    co_return Error(localized_message(settings.language, gone ? "error.fileGone" : "error.mediaDenied") + ": " + path);
  }
  co_return open_media(state, received, *canonical);
}

asio::awaitable<Result<shell::Bytes>> media_read(app::Application& app, EditorState& state, uint32_t handle,
                                                 uint64_t offset, uint64_t length) {
  // Checked before the lookup and before any buffer is sized. Exactly 32 MiB, 33554432 bytes,
  // still passes.
  if (length > kMaxMediaRead) co_return Error(std::string(kReadTooLarge) + std::to_string(length));
  auto file = state.find_media(handle);
  if (!file) co_return Error(std::string(kMediaHandleClosed));
  // Captured by value, so the pool thread needs neither this coroutine's locals nor another look
  // in the handle table.
  auto read = [file, offset, length] { return read_media(*file, offset, length); };  // named: see run_blocking
  auto bytes = co_await run_blocking(app.blocking(), std::move(read));
  co_return bytes;
}

void media_close(EditorState& state, uint32_t handle) { state.remove_media(handle); }

asio::awaitable<Result<std::vector<PickedMedia>>> editor_pick_media(app::Application& app, EditorDesktop& desktop,
                                                                    std::string kind) {
  auto core = app.state();
  auto options = pick_dialog_options(kind, core->language());

  using Choice = std::optional<std::vector<std::string>>;
  auto ends = async::make_oneshot<Choice>();  // no structured binding in a coroutine (GCC 12)
  auto rx = std::move(ends.second);
  // Shared so the picker's callback may be copied; when its last copy goes
  // unanswered the sender goes with it and the wait below ends as closed.
  auto sender = std::make_shared<async::OneshotSender<Choice>>(std::move(ends.first));
  desktop.pick_files(std::move(options), [sender](Choice chosen) { sender->send(std::move(chosen)); });
  // Leaves the callback's copies as the only owners. If this one stayed, a dialog dropped without
  // an answer would never close the channel, and the wait would not end.
  sender.reset();
  auto ex = co_await asio::this_coro::executor;
  co_await rx.async_ready(ex, asio::use_awaitable);
  std::optional<Choice> answer;
  if (rx.try_take(answer) != async::OneshotReceiver<Choice>::State::Ready) co_return Error(std::string(kChannelClosed));
  std::vector<PickedMedia> picked;
  // An answer without a list gives an empty result, unlike a dropped callback, which is an error.
  if (!*answer) co_return picked;

  int64_t now = app::now_unix_ms();
  for (const std::string& entry : **answer) {
    std::filesystem::path chosen(entry);
    if (entry.empty() || !chosen.is_absolute()) continue;
    // The kind comes from the name as picked, before links are followed.
    auto kind_of = media_kind(chosen);
    if (!kind_of) continue;
    auto canonical = canonical_or_none(chosen);
    if (!canonical) continue;
    std::error_code ec;
    auto status = std::filesystem::status(*canonical, ec);
    // A folder can carry a media extension too, such as "clip.mp4", so the name alone does not
    // decide.
    if (ec || std::filesystem::is_directory(status)) continue;
    uint64_t size = std::filesystem::file_size(*canonical, ec);
    if (ec) continue;
    auto added = library::add_editor_media(*core->db, path_text(*canonical), now);
    // A database failure ends the whole command, while an unsuitable entry is merely skipped.
    if (!added) co_return Error(added.error().to_string());
    // The page receives the path as picked and the library stores the canonical one, so both forms
    // are allowed.
    desktop.allow_file(chosen);
    desktop.allow_file(*canonical);
    picked.push_back(PickedMedia{entry, std::string(*kind_of), size});
  }
  co_return picked;
}

}  // namespace talvo::editor
