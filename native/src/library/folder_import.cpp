#include "library/folder_import.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "i18n/translate.hpp"
#include "library/clip_edits.hpp"
#include "library/clip_rows.hpp"
#include "library/delete_forever.hpp"
#include "library/import_sources.hpp"
#include "library/library_events.hpp"
#include "protocol/rpc/clip.hpp"
#include "settings/games_catalogue.hpp"
#include "util/id.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"

namespace talvo::library {

namespace {

constexpr std::string_view kFolderErrorKey = "error.folder";
constexpr std::string_view kProbeMethod = "media.probe";
constexpr std::string_view kThumbnailMethod = "media.thumbnail";
constexpr std::string_view kImportGamePrefix = "import:";
constexpr uint64_t kThumbnailMaxAtMs = 5'000;
constexpr uint32_t kThumbnailWidth = 480;

int64_t now_unix_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : ms;
}

// The file's last-write time in Unix ms; the present when it cannot be read
// or lies before 1970.
int64_t created_at_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return now_unix_ms();
  return int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

bool is_library_folder(const settings::AppSettings& s, std::string_view folder) {
  return std::any_of(s.library_folders.begin(), s.library_folders.end(),
                     [&](const std::filesystem::path& f) { return paths::same_path(f.native(), folder); });
}

struct GameIdentity {
  std::optional<std::string> id;
  std::optional<std::string> name;
};

// The innermost folder holding the file names its game; a file directly in
// the imported folder has none.
GameIdentity game_of(const std::filesystem::path& file, std::string_view root) {
  auto parent = paths::parent(file.native());
  if (!parent || paths::same_path(*parent, root)) return {};
  auto last = paths::file_name(*parent);
  if (!last) return {};
  auto name = unicode::to_valid_utf8(*last);
  if (auto game = settings::find_catalogue_game(name)) return {game->id, game->name};
  return {std::string(kImportGamePrefix) + unicode::to_lower(name), name};
}

// A regular file, links followed: a pipe, a device or a folder named like a
// video is no video, and opening one may never end.
bool regular_file(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::filesystem::path> files_to_import(db::Database& db, const std::filesystem::path& folder) {
  auto files = scan_videos(folder, kScanDepth);
  // A file whose lookup fails is left out too: better to try it again in a
  // later import than to add a second row for it.
  std::erase_if(files, [&](const std::filesystem::path& f) {
    if (!regular_file(f)) return true;
    auto known = clip_path_exists(db, f);
    return !known || *known;
  });
  return files;
}

// Probes, thumbnails and stores one file; true when a row was added.
asio::awaitable<bool> import_file(LibraryHost& host, const std::filesystem::path& file, std::string_view root,
                                  const std::filesystem::path& thumbs, const ImportLimits& limits) {
  auto probe_params = rpc::probe_params_to_value(rpc::ProbeParams{file});
  if (!probe_params) co_return false;
  auto probed = co_await host.recorder_request(std::string(kProbeMethod), std::move(*probe_params), limits.probe);
  if (!probed) co_return false;
  auto info = rpc::media_info_from_value(*probed);
  if (!info) co_return false;

  Clip clip;
  clip.id = new_id();
  std::optional<std::filesystem::path> thumb = thumbs / (clip.id + ".jpg");
  rpc::ThumbnailParams tp{file, *thumb, std::min(info->duration_ms / 3, kThumbnailMaxAtMs), kThumbnailWidth};
  auto thumb_params = rpc::thumbnail_params_to_value(tp);
  bool thumbnailed = false;
  if (thumb_params) {
    auto made = co_await host.recorder_request(std::string(kThumbnailMethod), std::move(*thumb_params),
                                               limits.thumbnail);
    thumbnailed = made.ok();
  }
  if (!thumbnailed) thumb.reset();

  auto game = game_of(file, root);
  clip.kind = std::string(kKindClip);
  clip.path = file;
  clip.thumbnail_path = std::move(thumb);
  clip.created_at = created_at_of(file);
  clip.duration_ms = info->duration_ms;
  clip.width = info->width;
  clip.height = info->height;
  clip.fps = info->fps;
  clip.size_bytes = info->size_bytes;
  clip.audio_tracks = info->audio_tracks;
  clip.game_id = std::move(game.id);
  clip.game_name = std::move(game.name);
  clip.trigger = std::string(kTriggerImport);
  // A row that appeared meanwhile with the same path makes this fail; the
  // file is then simply not counted.
  co_return insert_clip(host.database(), clip).ok();
}

void emit_progress(LibraryHost& host, const ImportProgress& p) {
  host.emit(kImportProgressEvent, ordered_record(p));
}

}  // namespace

async::Semaphore& import_permit() {
  static async::Semaphore permit;
  return permit;
}

asio::awaitable<Result<uint32_t>> import_folder(LibraryHost& host, std::string folder, ImportLimits limits) {
  auto permit = co_await import_permit().acquire();

  std::error_code ec;
  bool usable = paths::is_absolute(folder) && std::filesystem::is_directory(folder, ec) && !ec;
  if (!usable) {
    auto language = host.current_settings().language;
    co_return Error(std::string(i18n::translate(language, kFolderErrorKey)) + ": " + folder);
  }
  const std::filesystem::path root(folder);
  host.allow_directory(root);

  if (!is_library_folder(host.current_settings(), folder)) {
    if (auto added = host.add_library_folder(root); !added) co_return std::move(added).error();
  }

  auto files = files_to_import(host.database(), root);
  auto total = static_cast<uint32_t>(std::min<size_t>(files.size(), UINT32_MAX));
  files.resize(total);

  auto thumbs = thumbnails_folder(host.data_dir());
  std::filesystem::create_directories(thumbs, ec);
  if (ec) co_return Error(ec.message());
  host.allow_directory(thumbs);

  ImportProgress progress{0, total, 0, false};
  for (const auto& file : files) {
    if (co_await import_file(host, file, folder, thumbs, limits)) {
      ++progress.imported;
      // After the 1st, 5th, 9th... row: the list refreshes about a quarter as
      // often as rows arrive.
      if (progress.imported % 4 == 1) host.emit(kLibraryChangedEvent, library_change_without_clip(kReasonImport));
    }
    ++progress.done;
    emit_progress(host, progress);
  }
  progress.finished = true;
  emit_progress(host, progress);
  host.emit(kLibraryChangedEvent, library_change_without_clip(kReasonImport));
  co_return progress.imported;
}

}  // namespace talvo::library
