#include "library/clip_rows.hpp"

#include <system_error>
#include <utility>

#include "library/path_text.hpp"
#include "library/sql.hpp"

namespace talvo::library {

namespace {

// Where each column sits in a SELECT * result, looked up once per statement
// so a long list does not search names for every row. -1: the column is missing.
struct ClipColumns {
  int markers, id, kind, path, thumbnail_path, created_at, duration_ms, width, height, fps, size_bytes, audio_tracks,
      game_id, game_name, trigger, title, favorite, deleted_at;

  static ClipColumns of(const db::Statement& s) {
    return {s.column_index("markers"),      s.column_index("id"),           s.column_index("kind"),
            s.column_index("path"),         s.column_index("thumbnail_path"), s.column_index("created_at"),
            s.column_index("duration_ms"),  s.column_index("width"),        s.column_index("height"),
            s.column_index("fps"),          s.column_index("size_bytes"),   s.column_index("audio_tracks"),
            s.column_index("game_id"),      s.column_index("game_name"),    s.column_index("trigger"),
            s.column_index("title"),        s.column_index("favorite"),     s.column_index("deleted_at")};
  }
};

Error missing_column(std::string_view name) { return Error("no such column: " + std::string(name)); }

// Reads the named column with a Row reader into out; returns the error (naming
// the column) from the enclosing function when it is missing or does not read.
#define TALVO_READ(column, reader, out)                         \
  do {                                                          \
    if (cols.column < 0) return missing_column(#column);        \
    auto value_ = row.reader(cols.column);                      \
    if (!value_) return std::move(value_).error();              \
    out = std::move(*value_);                                   \
  } while (0)

// Fills clip in place: a long list then builds each item where it stays.
Result<void> read_row(const db::Statement& stmt, const ClipColumns& cols, Clip& clip) {
  auto row = stmt.row();
  std::string markers;
  std::string path;
  std::optional<std::string> thumbnail;
  int64_t duration = 0;
  int64_t size = 0;
  int64_t favorite = 0;
  TALVO_READ(markers, text, markers);
  TALVO_READ(id, text, clip.id);
  TALVO_READ(kind, text, clip.kind);
  TALVO_READ(path, text, path);
  TALVO_READ(thumbnail_path, optional_text, thumbnail);
  TALVO_READ(created_at, int64, clip.created_at);
  TALVO_READ(duration_ms, int64, duration);
  TALVO_READ(width, uint32, clip.width);
  TALVO_READ(height, uint32, clip.height);
  TALVO_READ(fps, real, clip.fps);
  TALVO_READ(size_bytes, int64, size);
  TALVO_READ(audio_tracks, uint32, clip.audio_tracks);
  TALVO_READ(game_id, optional_text, clip.game_id);
  TALVO_READ(game_name, optional_text, clip.game_name);
  TALVO_READ(trigger, text, clip.trigger);
  // A damaged markers text must not hide the clip itself. Most clips have
  // none, and "[]" needs no parser.
  if (markers != "[]") {
    auto parsed = rpc::clip_markers_from_json(markers);
    if (parsed) clip.markers = std::move(*parsed);
  }
  TALVO_READ(title, optional_text, clip.title);
  TALVO_READ(favorite, int64, favorite);
  TALVO_READ(deleted_at, optional_int64, clip.deleted_at);

  clip.path = std::filesystem::path(std::move(path));
  if (thumbnail) clip.thumbnail_path = std::filesystem::path(std::move(*thumbnail));
  // Unsigned sizes are kept as the same 64 bits; values above 2^63-1 come back unchanged.
  clip.duration_ms = static_cast<uint64_t>(duration);
  clip.size_bytes = static_cast<uint64_t>(size);
  clip.favorite = favorite != 0;
  return ok();
}

#undef TALVO_READ

std::optional<std::string> optional_path_text(const std::optional<std::filesystem::path>& p) {
  if (!p) return std::nullopt;
  return path_text(*p);
}

Result<void> bind_clip(db::Statement& stmt, const Clip& c) {
  std::string markers = rpc::clip_markers_to_json(c.markers);
  Result<void> r;
  auto bind = [&](auto&&... args) {
    if (r) r = stmt.bind(std::forward<decltype(args)>(args)...);
  };
  bind(1, std::string_view(c.id));
  bind(2, std::string_view(c.kind));
  bind(3, std::string_view(path_text(c.path)));
  bind(4, optional_path_text(c.thumbnail_path));
  bind(5, c.created_at);
  bind(6, static_cast<int64_t>(c.duration_ms));
  bind(7, int64_t{c.width});
  bind(8, int64_t{c.height});
  bind(9, c.fps);
  bind(10, static_cast<int64_t>(c.size_bytes));
  bind(11, int64_t{c.audio_tracks});
  bind(12, c.game_id);
  bind(13, c.game_name);
  bind(14, std::string_view(c.trigger));
  bind(15, std::string_view(markers));
  bind(16, c.title);
  bind(17, c.favorite);
  bind(18, c.deleted_at);
  return r;
}

// Within one hold of the lock: the first row of the prepared select, or none.
Result<std::optional<Clip>> first_clip(db::Statement& stmt) {
  auto has_row = stmt.step();
  if (!has_row) return std::move(has_row).error();
  if (!*has_row) return std::optional<Clip>{};
  auto clip = read_clip_row(stmt);
  if (!clip) return std::move(clip).error();
  return std::optional<Clip>(std::move(*clip));
}

Result<std::optional<Clip>> select_clip(db::Database::Lock& lock, std::string_view id) {
  auto stmt = lock.prepare(sql::kSelectClip);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, id); !r) return std::move(r).error();
  return first_clip(*stmt);
}

void set_game(Clip& clip, const std::optional<rpc::GameRef>& game) {
  if (!game) return;
  clip.game_id = game->id;
  clip.game_name = game->name;
}

}  // namespace

Result<Clip> read_clip_row(const db::Statement& stmt) {
  Clip clip;
  if (auto r = read_row(stmt, ClipColumns::of(stmt), clip); !r) return std::move(r).error();
  return clip;
}

Result<std::vector<Clip>> read_clip_rows(db::Statement& stmt) {
  std::vector<Clip> out;
  std::optional<ClipColumns> cols;
  for (;;) {
    auto has_row = stmt.step();
    if (!has_row) return std::move(has_row).error();
    if (!*has_row) return out;
    if (!cols) cols = ClipColumns::of(stmt);
    if (auto r = read_row(stmt, *cols, out.emplace_back()); !r) return std::move(r).error();
  }
}

Result<Clip> insert_clip(db::Database& db, const Clip& clip) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kInsertClip);
  if (!stmt) return std::move(stmt).error();
  if (auto r = bind_clip(*stmt, clip); !r) return std::move(r).error();
  if (auto r = stmt->run(); !r) return std::move(r).error();
  if (stmt->changes() > 0) return clip;
  // The id was already stored: what the library holds is that row, not this one.
  auto stored = select_clip(lock, clip.id);
  if (!stored) return std::move(stored).error();
  if (!*stored) return clip;
  return std::move(**stored);
}

Result<Clip> insert_recorded_clip(db::Database& db, const rpc::ClipInfo& info, std::string_view trigger) {
  Clip clip;
  clip.id = info.id;
  clip.kind = kKindClip;
  clip.path = info.path;
  clip.thumbnail_path = info.thumbnail_path;
  clip.created_at = info.created_at;
  clip.duration_ms = info.duration_ms;
  clip.width = info.width;
  clip.height = info.height;
  clip.fps = info.fps;
  clip.size_bytes = info.size_bytes;
  clip.audio_tracks = info.audio_tracks;
  set_game(clip, info.game);
  clip.trigger = trigger;
  clip.markers = info.markers;
  return insert_clip(db, clip);
}

Result<Clip> insert_screenshot(db::Database& db, std::string_view id, const rpc::ScreenshotInfo& info) {
  Clip clip;
  clip.id = id;
  clip.kind = kKindScreenshot;
  clip.path = info.path;
  clip.thumbnail_path = info.path;
  clip.created_at = info.created_at;
  std::error_code ec;
  auto size = std::filesystem::file_size(info.path, ec);
  clip.size_bytes = ec ? 0 : size;
  set_game(clip, info.game);
  clip.trigger = "hotkey";
  return insert_clip(db, clip);
}

Result<std::optional<Clip>> load_clip(db::Database& db, std::string_view id) {
  auto lock = db.lock();
  return select_clip(lock, id);
}

}  // namespace talvo::library
