/*
 * Reuses or makes the shared copy of a video, with one folder per share key. begin_share returns a
 * usable earlier copy or registers an export session that writes to a work file. finish_share
 * takes that session by its number, closes the file and renames it to the final name. share_copy
 * and share_reveal hand a path to the shell only after check_share_file accepts it.
 */
#include "editor/share_copies.hpp"

#include <system_error>

#include "app/application.hpp"
#include "app/state.hpp"
#include "editor/export_files.hpp"
#include "editor/export_names.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"

namespace talvo::editor {
namespace {

std::string path_text(const std::filesystem::path& p) { return unicode::to_valid_utf8(p.native()); }

bool is_mp4_extension(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  if (ext.size() != 4) return false;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".mp4";
}

// Sets the copy's time to now so the three-day clean-up keeps it; failures
// only mean it may be swept sooner.
void touch(const std::filesystem::path& path) {
  auto file = platform::File::open_write(path);
  if (file) (void)file->touch();
}

// The final path, or the system's text alone.
Result<std::filesystem::path> final_path(const std::filesystem::path& path) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) return Error(ec.message());
  return resolved;
}

}  // namespace

bool valid_share_key(std::string_view key) {
  if (key.empty() || key.size() > kShareKeyMaxBytes) return false;
  for (char c : key) {
    // With dots and separators refused, the key stays a single folder name when begin_share joins
    // it to the path; ".." and "a/b" both fail.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::filesystem::path> find_share_video(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A folder that does not exist yet gives none, just like one without a video.
  if (ec) return std::nullopt;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    // An unfinished "x.mp4.part" has the extension ".part", so it is not taken for a finished
    // copy. Among several videos the first in directory order wins.
    if (is_mp4_extension(it->path())) return it->path();
  }
  return std::nullopt;
}

Result<ShareFile> begin_share(EditorState& state, const std::filesystem::path& data_dir, std::string_view key,
                              std::string_view name, std::optional<uint64_t> max_bytes) {
  if (!valid_share_key(key)) return Error(std::string(kInvalidShareKey));
  auto folder = data_dir / kShareFolderName / std::string(key);

  if (auto earlier = find_share_video(folder)) {
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(*earlier, ec);
    // An empty or unreadable copy is not reused. With a limit of 1000, a copy of 1000 bytes is
    // handed out again and one of 1001 is removed below.
    if (!ec && size != 0 && (!max_bytes || size <= *max_bytes)) {
      touch(*earlier);
      // No session number means the copy is complete and nothing needs writing; a new share
      // returns its number with size 0.
      return ShareFile{std::nullopt, *earlier, size};
    }
    // A copy over the limit asked is never handed out again: a new one is
    // made in its place.
    if (!ec && size != 0) std::filesystem::remove(*earlier, ec);
  }

  // The folder, the work file and the session come into being together, so
  // that the clean-up of left-over work files never sees one without the rest.
  auto work_files = state.lock_work_files();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error(path_text(folder) + ": " + ec.message());
  auto finished = folder / (export_file_stem(name) + ".mp4");
  auto work = part_path(finished);
  auto file = platform::File::create_truncate(work);
  if (!file) return Error(path_text(work) + ": " + file.error().to_string());
  uint32_t id = state.next_number();
  // Registered last, so a failure to create the folder or the work file leaves no session behind.
  state.add_export(id, std::make_shared<ExportSession>(work, finished, std::move(*file)));
  return ShareFile{id, finished, 0};
}

Result<ShareFile> finish_share(EditorState& state, uint32_t id, std::string_view language) {
  auto taken = take_export(state, id, language);
  if (!taken) return std::move(taken).error();
  auto session = std::move(*taken);
  // Closed before either check, so the early returns below leave no open file. A failure recorded
  // in the session is reported ahead of one from closing.
  auto closed = close_session_file(*session);
  if (auto whole = refuse_failed(*session, language); !whole) return std::move(whole).error();
  if (!closed) return std::move(closed).error();
  std::error_code ec;
  std::filesystem::remove(session->final, ec);
  // This call sets ec anew, so a failed removal above matters only if the rename fails as well.
  std::filesystem::rename(session->part, session->final, ec);
  if (ec) return Error(path_text(session->final) + ": " + ec.message());
  uint64_t size = std::filesystem::file_size(session->final, ec);
  // The video is already in place, so an unreadable size is given as 0 rather than failing the
  // share.
  if (ec) size = 0;
  return ShareFile{std::nullopt, session->final, size};
}

Result<std::filesystem::path> check_share_file(const std::filesystem::path& data_dir,
                                               const std::filesystem::path& path) {
  // Both sides are resolved before they are compared. If the data directory were reached through a
  // link, a file inside it would otherwise seem to lie elsewhere.
  auto root = final_path(data_dir / kShareFolderName);
  if (!root) return std::move(root).error();
  auto resolved = final_path(path);
  if (!resolved) return std::move(resolved).error();
  std::error_code ec;
  bool regular = std::filesystem::is_regular_file(*resolved, ec);
  if (!regular || !paths::lies_under(resolved->native(), root->native())) return Error(std::string(kNotAShareFile));
  // The caller gets the path as received; the resolved form serves only the check.
  return path;
}

Result<void> share_copy(app::Application& app, const std::filesystem::path& path) {
  auto checked = check_share_file(app.state()->data_dir, path);
  if (!checked) return std::move(checked).error();
  return app.shell().copy_files({path_text(*checked)});
}

Result<void> share_reveal(app::Application& app, const std::filesystem::path& path) {
  auto checked = check_share_file(app.state()->data_dir, path);
  if (!checked) return std::move(checked).error();
  return app.shell().reveal_path(*checked);
}

}  // namespace talvo::editor
