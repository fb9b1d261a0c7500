/*
 * Carries an export from a reserved name to a library clip. begin_export opens a ".part" file and
 * registers a session under a new id; write_chunk then fills the file at given offsets, in
 * whatever order the chunks arrive. Finishing takes the session out of the table, syncs and closes
 * its file, refuses it if a write failed, and only then moves it to a final name, probes it and
 * stores the clip. Aborting takes the same session out and deletes the work file. The session's
 * lock keeps a write from overlapping with the closing of its file.
 */
#include "app/coroutine.hpp"
#include "editor/export_files.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "app/application.hpp"
#include "app/events.hpp"
#include "app/library_commands.hpp"
#include "app/state.hpp"
#include "editor/blocking.hpp"
#include "editor/export_names.hpp"
#include "editor/localized.hpp"
#include "i18n/system_reason.hpp"
#include "library/clip_rows.hpp"
#include "protocol/rpc/methods.hpp"
#include "util/id.hpp"
#include "util/unicode.hpp"

namespace talvo::editor {
namespace {

std::string path_text(const std::filesystem::path& p) { return unicode::to_valid_utf8(p.native()); }

// Counts decoded characters, not bytes, so a multi-byte character is never split: two characters
// of "añb" give "añ", which is three bytes.
std::string first_chars(std::string_view text, std::size_t count) {
  std::string out;
  std::size_t i = 0, n = 0;
  while (i < text.size() && n < count) {
    unicode::append_utf8(out, unicode::next_char(text, i));
    ++n;
  }
  return out;
}

// Asks the recorder about the finished file; none for any failure.
asio::awaitable<std::optional<rpc::MediaInfo>> probe(app::AppState& state, const std::filesystem::path& path) {
  auto params = rpc::probe_params_to_value(rpc::ProbeParams{path});
  if (!params) co_return std::nullopt;
  auto reply = co_await state.recorder->request(std::string(rpc::method::kMediaProbe), std::move(*params));
  if (!reply) co_return std::nullopt;
  auto info = rpc::media_info_from_value(reply.value());
  if (!info) co_return std::nullopt;
  co_return std::move(*info);
}

// The thumbnail's path when the recorder made it.
asio::awaitable<std::optional<std::filesystem::path>> thumbnail(app::AppState& state,
                                                                const std::filesystem::path& video,
                                                                const std::filesystem::path& out, uint64_t at_ms) {
  auto params = rpc::thumbnail_params_to_value(rpc::ThumbnailParams{video, out, at_ms, kThumbnailWidth});
  if (!params) co_return std::nullopt;
  auto reply = co_await state.recorder->request(std::string(rpc::method::kMediaThumbnail), std::move(*params));
  if (!reply) co_return std::nullopt;
  co_return out;
}

// Moves the work file to the session's final name or, when a file took that
// name meanwhile, to the next free one. Gives the path it went to.
Result<std::filesystem::path> move_into_place(const ExportSession& session) {
  // The look only picks a likely name; the rename that refuses to replace is what protects an
  // existing file. When another file takes the name between the two steps, the rename gives false
  // and the loop starts again from the current target.
  auto target = session.final;
  for (;;) {
    std::error_code ec;
    (void)std::filesystem::symlink_status(target, ec);
    // A missing name sets `ec`, so no error means the name is in use, even by a link that points
    // nowhere.
    if (!ec) {
      std::string stem = target.has_stem() ? target.stem().string() : std::string(kFallbackStem);
      target = unique_export_path(target.parent_path(), stem, 1);
    }
    auto moved = platform::rename_no_replace(session.part, target);
    if (!moved) return Error(path_text(target) + ": " + moved.error().to_string());
    if (*moved) return target;
    // Taken between the look and the move: look again.
  }
}

}  // namespace

std::optional<uint64_t> parse_header_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Tested after the sign is removed, so a lone "+" is refused as well as empty text.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161, digit 5 passes and gives exactly the 64-bit maximum, while digit 6
    // lowers the limit to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::filesystem::path export_folder(const std::filesystem::path& clip_folder) {
  return clip_folder / kExportFolderName;
}

Result<ExportTicket> begin_export(EditorState& state, const std::filesystem::path& folder, std::string_view name,
                                  std::string_view language) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error(localized_message(language, "error.folder") + ": " + i18n::explain_system_error(language, ec));
  sweep_stale_parts(folder);
  std::string stem = export_file_stem(name);
  // A number is free only when neither the final file nor its work file exists. If one export of a
  // name is still being written, a second finds the final name unused but cannot create the same
  // ".part", so it moves on to the next number.
  for (uint64_t n = 1; n <= kMaxExportCandidates; ++n) {
    auto final_path = folder / export_file_name(stem, n);
    std::error_code exists_ec;
    (void)std::filesystem::symlink_status(final_path, exists_ec);
    if (!exists_ec) continue;
    auto part = part_path(final_path);
    // Held from creating the file until its session is in the table, so whoever takes this lock
    // next never finds the new file without its session. It is released at the end of each pass,
    // also on `continue`.
    auto work_files = state.lock_work_files();
    auto created = platform::File::create_new(part);
    if (!created) return Error(path_text(final_path) + ": " + created.error().to_string());
    if (!*created) continue;
    uint32_t id = state.next_number();
    state.add_export(id, std::make_shared<ExportSession>(part, final_path, std::move(**created)));
    return ExportTicket{id, final_path};
  }
  return Error(localized_message(language, "error.folder"));
}

// Chunks for one session are written one at a time. An empty chunk succeeds without touching the
// file, provided the session is still open.
Result<void> write_chunk(ExportSession& session, std::span<const uint8_t> bytes, uint64_t offset) {
  std::lock_guard lock(session.lock);
  // Reached when a finish or abort took the file while this write was waiting. It is not recorded
  // as a failed write.
  if (!session.file) return Error(std::string(kExportClosed));
  // Only the first failure is kept, as later ones may just follow from it. A later successful
  // write does not clear it.
  auto fail = [&session](Error e) -> Result<void> {
    if (!session.failed) session.failed = e;
    return e;
  };
  std::size_t written = 0;
  // A write may take fewer bytes than offered. For 10 bytes at offset 100, if the first call takes
  // 4, the next writes the remaining 6 at 104.
  while (written < bytes.size()) {
    auto n = session.file->write_at(offset + written, bytes.subspan(written));
    if (!n) return fail(std::move(n).error());
    // Zero bytes without an error would repeat this loop forever, so it counts as a failure.
    if (*n == 0) return fail(Error(std::string(kWriteFailed)));
    written += *n;
  }
  return ok();
}

Error write_failure(const ExportSession& session, Error error, std::string_view language) {
  if (!platform::is_no_space(error)) return Error(i18n::explain_system_text(language, error.to_string()));
  return Error(localized_message(language, "error.diskFull") + ": " + path_text(session.part.parent_path()));
}

Result<void> refuse_failed(ExportSession& session, std::string_view language) {
  // Copied under the lock and used outside it, so the deletion does not hold the lock. With the
  // file already out of the session, write_chunk returns before it can set a new failure.
  std::optional<Error> failed;
  {
    std::lock_guard lock(session.lock);
    failed = session.failed;
  }
  if (!failed) return ok();
  std::error_code ec;
  std::filesystem::remove(session.part, ec);
  return write_failure(session, std::move(*failed), language).context(localized_message(language, "error.exportIncomplete"));
}

Result<void> close_session_file(ExportSession& session) {
  std::optional<platform::File> file;
  {
    std::lock_guard lock(session.lock);
    file = std::move(session.file);
    // Moving from an optional leaves it engaged with a moved-from value. Without this reset,
    // write_chunk would still see a file here and try to write to it.
    session.file.reset();
    if (!file) return ok();
    // Synced while the lock is held, so no write can slip in between.
    auto synced = file->sync();
    file->close();
    if (!synced) return synced;
  }
  return ok();
}

namespace {

// Taking the lock waits for a write in progress. Dropping the file before deleting the path means
// a late write through a reference still held gets "export closed".
void discard(ExportSession& session) {
  {
    std::lock_guard lock(session.lock);
    session.file.reset();
  }
  std::error_code ec;
  std::filesystem::remove(session.part, ec);
}

}  // namespace

void abort_export(EditorState& state, uint32_t id) {
  if (auto session = state.remove_export(id)) discard(*session);
}

void abort_all_exports(EditorState& state, const std::filesystem::path& share_root) {
  for (auto& session : state.remove_all_exports()) {
    discard(*session);
    // Only folders directly under the share root are candidates: for root /d/share, the work file
    // /d/share/7/a.part makes /d/share/7 one, while an export folder elsewhere is left alone.
    auto folder = session->part.parent_path();
    std::error_code ec;
    // remove() takes a folder only when it is empty.
    if (folder.parent_path() == share_root) std::filesystem::remove(folder, ec);
  }
}

// The probe counts only with a nonzero duration, and then the page adds at most one audio track:
// probe 0 and page 3 give 1, probe 2 and page 1 give 2. Without a usable probe the page's 3 stays
// 3.
ClipFigures export_figures(const ExportMeta& meta, const std::optional<rpc::MediaInfo>& probe) {
  if (probe && probe->duration_ms != 0) {
    uint32_t page_audio = meta.audio_tracks > 0 ? 1 : 0;
    return {probe->duration_ms, probe->width, probe->height, probe->fps, std::max(probe->audio_tracks, page_audio)};
  }
  return {meta.duration_ms, meta.width, meta.height, meta.fps, meta.audio_tracks};
}

std::optional<std::string> export_title(std::string_view title) {
  auto trimmed = unicode::trim_white_space(title);
  if (trimmed.empty()) return std::nullopt;
  return first_chars(trimmed, kExportTitleMaxChars);
}

asio::awaitable<Result<ExportTicket>> export_begin(app::Application& app, EditorState& state, std::string name) {
  auto settings = app.state()->current_settings();
  co_return begin_export(state, export_folder(settings.recorder.clip_folder), name, settings.language);
}

asio::awaitable<Result<void>> export_write(app::Application& app, EditorState& state, shell::Invoke call) {
  const std::string* id_text = call.header(kExportIdHeader);
  const std::string* offset_text = call.header(kOffsetHeader);
  std::optional<uint64_t> id = id_text ? parse_header_number(*id_text) : std::nullopt;
  std::optional<uint64_t> offset = offset_text ? parse_header_number(*offset_text) : std::nullopt;
  if (!id || !offset) co_return Error(std::string(kMissingExportHeaders));
  if (!call.raw) co_return Error(std::string(kExpectedBinaryBody));
  // Checked before narrowing: 4294967297 would otherwise become 1 and write into another session.
  if (*id > std::numeric_limits<uint32_t>::max()) co_return Error(std::string(kExportClosed));
  auto session = state.find_export(static_cast<uint32_t>(*id));
  if (!session) co_return Error(std::string(kExportClosed));
  // Named, not a temporary inside the co_await: GCC 12 destroys such
  // temporaries twice.
  auto work = [session, body = std::move(call.body), at = *offset]() -> Result<void> {
    return write_chunk(*session, body, at);
  };
  // The work owns the chunk's bytes and a reference to the session, so both last until the write
  // ends, even if an abort removes the session from the table meanwhile.
  auto written = co_await run_blocking(app.blocking(), std::move(work));
  if (!written) co_return write_failure(*session, std::move(written).error(), app.state()->language());
  co_return written;
}

// The session leaves the table first, so the id is used up whatever happens next: a second finish
// or an abort finds nothing. Once the file has its final name, a failed probe or thumbnail only
// makes the clip poorer; a failed insert is still an error, but leaves the finished file on disk.
asio::awaitable<Result<library::Clip>> export_finish(app::Application& app, EditorState& state, uint32_t id,
                                                     ExportMeta meta) {
  auto core = app.state();
  auto taken = take_export(state, id, core->language());
  if (!taken) co_return std::move(taken).error();
  auto session = std::move(*taken);

  auto place = [session, language = core->language()]() -> Result<std::filesystem::path> {
    // Closing comes first because refuse_failed needs the file out of the session. Its result is
    // looked at later, so a failed write is reported in preference to a failed sync.
    auto closed = close_session_file(*session);
    // A file with a hole in it would be a clip that cannot be played.
    if (auto whole = refuse_failed(*session, language); !whole) return std::move(whole).error();
    if (!closed) return std::move(closed).error();
    return move_into_place(*session);
  };
  auto placed = co_await run_blocking(app.blocking(), std::move(place));
  if (!placed) co_return std::move(placed).error();
  const std::filesystem::path target = std::move(*placed);
  app.shell().allow_directory(target.parent_path());

  auto probed = co_await probe(*core, target);
  std::error_code ec;
  uint64_t size_bytes = std::filesystem::file_size(target, ec);
  // On failure file_size returns the largest possible value, which must not be stored as a size.
  if (ec) size_bytes = 0;
  ClipFigures figures = export_figures(meta, probed);

  // Made before the clip is stored because the thumbnail's file name is built from it.
  std::string clip_id = new_id();
  auto thumbnails = core->data_dir / "thumbnails";
  std::filesystem::create_directories(thumbnails, ec);
  // A third of the way in, but no later than 5 seconds: a 9000 ms clip uses 3000, a 60000 ms clip
  // uses 5000, and an unknown length of 0 uses the first moment.
  auto thumbnail_path = co_await thumbnail(*core, target, thumbnails / (clip_id + ".jpg"),
                                           std::min(figures.duration_ms / 3, kThumbnailLatestMs));
  app.shell().allow_directory(thumbnails);

  library::Clip clip;
  clip.id = clip_id;
  clip.kind = std::string(library::kKindClip);
  clip.path = target;
  clip.thumbnail_path = std::move(thumbnail_path);
  clip.created_at = app::now_unix_ms();
  clip.duration_ms = figures.duration_ms;
  clip.width = figures.width;
  clip.height = figures.height;
  clip.fps = figures.fps;
  clip.size_bytes = size_bytes;
  clip.audio_tracks = figures.audio_tracks;
  clip.game_id = std::move(meta.game_id);
  clip.game_name = std::move(meta.game_name);
  clip.trigger = std::string(library::kTriggerEditor);
  // The page's markers are held against the chosen duration, which may be the probe's: at 10000
  // ms, a marker at 10000 stays and one at 10001 is dropped.
  for (auto& m : meta.markers)
    if (m.offset_ms <= figures.duration_ms) clip.markers.push_back(std::move(m));
  clip.title = export_title(meta.title);
  clip.favorite = false;

  auto stored = library::insert_clip(*core->db, clip);
  if (!stored) co_return Error(stored.error().to_string());
  // Announced only after the insert succeeded, with the stored clip that the caller also receives.
  app::emit_library_change(app, app::reason::kExported, &*stored);
  co_return std::move(*stored);
}

}  // namespace talvo::editor
