/*
 * Carries out a trim from lookup to library entry. The command loads the source clip, reserves a
 * free name beside it, has the recorder write the cut, checks the reported file, requests a
 * thumbnail, then stores a new clip and announces it. Reserved names sit in one mutex-guarded set
 * shared by the whole process, and a reservation leaves it when its owner is destroyed. Start and
 * marker offsets are worked out from the duration the recorder reports, so they can only be
 * computed after the cut.
 */
#include "app/trim.hpp"
#include "app/coroutine.hpp"
#include "app/ordered_json.hpp"

#include <mutex>
#include <set>
#include <system_error>

#include "app/application.hpp"
#include "app/library_commands.hpp"
#include "app/recorder_paths.hpp"
#include "app/events.hpp"
#include "app/state.hpp"
#include "app/texts.hpp"
#include "i18n/translate.hpp"
#include "library/clip_rows.hpp"
#include "protocol/rpc/methods.hpp"
#include "util/id.hpp"
#include "util/unicode.hpp"

namespace talvo::app {
namespace {

std::mutex g_reserved_mutex;
std::set<std::filesystem::path> g_reserved;

void release(std::filesystem::path& p) {
  // This test must come before the lock. unique_file_name destroys its moved-from reservation
  // while still holding the same non-recursive mutex, and locking here for an empty path would
  // deadlock.
  if (p.empty()) return;
  std::lock_guard lock(g_reserved_mutex);
  g_reserved.erase(p);
  p.clear();
}

}  // namespace

NameReservation::NameReservation(NameReservation&& o) noexcept : path_(std::exchange(o.path_, {})) {}
NameReservation& NameReservation::operator=(NameReservation&& o) noexcept {
  if (this != &o) {
    release(path_);
    // The exchange leaves the source empty, so only one object ever erases the name.
    path_ = std::exchange(o.path_, {});
  }
  return *this;
}
NameReservation::~NameReservation() { release(path_); }

std::filesystem::path trim_candidate(const std::filesystem::path& source, std::string_view suffix, uint64_t n) {
  // The copy's name is ours: no bidirectional control of the source's stays in it.
  std::string stem =
      source.has_filename() ? unicode::without_bidi_controls(source.stem().native()) : std::string("clip");
  std::string name = stem + " (" + std::string(suffix);
  if (n >= 2) name += " " + std::to_string(n);
  name += ").mp4";
  return source.parent_path() / name;
}

Result<NameReservation> unique_file_name(const std::filesystem::path& source, std::string_view suffix) {
  // Held across the whole search, so checking a name and inserting it are one step and two trims
  // cannot settle on the same candidate.
  std::lock_guard lock(g_reserved_mutex);
  for (uint64_t n = 1;; ++n) {
    auto candidate = trim_candidate(source, suffix, n);
    if (g_reserved.contains(candidate)) continue;
    std::error_code ec;
    (void)std::filesystem::symlink_status(candidate, ec);
    // No error means the name is taken. The link itself is examined, so a dangling symlink counts
    // as taken too.
    if (!ec) continue;
    if (ec != std::errc::no_such_file_or_directory) return Error(candidate.string() + ": " + ec.message());
    g_reserved.insert(candidate);
    NameReservation r;
    r.path_ = std::move(candidate);
    return r;
  }
}

std::vector<rpc::ClipMarker> trim_markers(const std::vector<rpc::ClipMarker>& markers, uint64_t start, uint64_t end) {
  std::vector<rpc::ClipMarker> out;
  for (const auto& m : markers) {
    // Both ends are inclusive, and skipping earlier markers keeps the unsigned subtraction below
    // from wrapping.
    if (m.offset_ms < start || m.offset_ms > end) continue;
    out.push_back(rpc::ClipMarker{m.kind, m.label, m.offset_ms - start});
  }
  return out;
}

uint64_t effective_start(uint64_t start_ms, uint64_t end_ms, uint64_t written) {
  // With a span of 10000 to 15000 and 6000 written, this gives 9000, which becomes the start. With
  // 4000 written it gives 11000, and the requested 10000 wins. A duration beyond end_ms yields 0
  // instead of wrapping.
  uint64_t from_end = written > end_ms ? 0 : end_ms - written;
  return std::min(start_ms, from_end);
}

asio::awaitable<Answer> trim_clip(Application& app, std::string id, uint64_t start_ms, uint64_t end_ms) {
  auto state = app.state();
  std::string lang = state->language();

  auto loaded = library::load_clip(*state->db, id);
  if (!loaded) co_return Error(loaded.error().message());
  // The outer result reports a failed lookup; an empty value inside it means no clip has this id.
  if (!*loaded) co_return Error(clip_missing_text(*state));
  library::Clip source = std::move(**loaded);

  if (end_ms <= start_ms) co_return Error(std::string(i18n::translate(lang, "error.trimRange")));

  std::string suffix(i18n::translate(lang, "file.trimSuffix"));
  // The reservation lives in the coroutine frame, so the name stays held across both recorder
  // requests until the coroutine ends.
  auto out = unique_file_name(source.path, suffix);
  if (!out) co_return Error(out.error().to_string());

  auto trim_params = rpc::trim_params_to_value(rpc::TrimParams{source.path, out->path(), start_ms, end_ms});
  if (!trim_params) co_return Error(trim_params.error().to_string());
  auto trimmed = co_await state->recorder->request(std::string(rpc::method::kMediaTrim), std::move(*trim_params));
  if (!trimmed) co_return Error(localized_recorder_error(*state, trimmed.failure()));

  auto info = rpc::media_info_from_value(trimmed.value());
  if (!info) co_return Error(info.error().message());
  // The file must be where it was asked for, beside its source.
  if (auto why = recorder_path_refusal(info->path, library::RealFolders({out->path().parent_path()})))
    co_return Error(std::string(text::kTrimRefused) + std::string(*why) + "): " + info->path.string());
  if (info->size_bytes > kMaxRecordedBytes)
    co_return Error(std::string(text::kTrimRefused) + std::string(text::kRefusedSize) +
                    std::to_string(info->size_bytes) + " bytes): " + info->path.string());

  uint64_t start = effective_start(start_ms, end_ms, info->duration_ms);
  std::string new_clip_id = new_id();
  auto thumbnails = state->data_dir / "thumbnails";
  std::error_code ec;
  // The error is not checked: a thumbnail is optional, and a failure to make one leaves the path
  // unset while the trim goes on.
  std::filesystem::create_directories(thumbnails, ec);
  auto thumbnail = thumbnails / (new_clip_id + ".jpg");

  std::optional<std::filesystem::path> thumbnail_path;
  auto thumb_params = rpc::thumbnail_params_to_value(rpc::ThumbnailParams{info->path, thumbnail, 0, 480});
  if (thumb_params) {
    auto made = co_await state->recorder->request(std::string(rpc::method::kMediaThumbnail), std::move(*thumb_params));
    if (made) thumbnail_path = thumbnail;
  }
  app.shell().allow_directory(thumbnails);

  library::Clip clip;
  clip.id = new_clip_id;
  clip.kind = std::string(library::kKindClip);
  clip.path = info->path;
  clip.thumbnail_path = thumbnail_path;
  clip.created_at = now_unix_ms();
  clip.duration_ms = info->duration_ms;
  clip.width = info->width;
  clip.height = info->height;
  clip.fps = info->fps;
  clip.size_bytes = info->size_bytes;
  clip.audio_tracks = info->audio_tracks;
  clip.game_id = source.game_id;
  clip.game_name = source.game_name;
  clip.trigger = std::string(library::kTriggerEdit);
  // Uses the effective start, not the requested one, so offsets match the written file: with a
  // start of 9000, a marker at 12000 lands at 3000.
  clip.markers = trim_markers(source.markers, start, end_ms);
  if (source.title) clip.title = *source.title + " (" + suffix + ")";
  clip.favorite = false;

  auto stored = library::insert_clip(*state->db, clip);
  if (!stored) co_return Error(stored.error().message());
  // Announced only after the insert succeeded, using the stored row.
  emit_library_change(app, reason::kTrimmed, &*stored);
  auto value = ordered_value(*stored);
  if (!value) co_return Error(value.error().to_string());
  co_return std::move(*value);
}

}  // namespace talvo::app
