#include "library/clip_rows.hpp"

#include <sqlite3.h>

#include <system_error>
#include <utility>

#include "library/path_text.hpp"
#include "library/sql.hpp"
#include "protocol/json/writer.hpp"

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

// One row as read_row reads it, in the same order and with the same checks,
// but without copies: the texts point into the statement's current row.
struct RowView {
  std::string_view markers, id, kind, path, trigger;
  std::optional<std::string_view> thumbnail, game_id, game_name, title;
  int64_t created_at = 0, duration = 0, size = 0, favorite = 0;
  uint32_t width = 0, height = 0, audio_tracks = 0;
  double fps = 0;
  std::optional<int64_t> deleted_at;
};

Result<void> view_row(const db::Statement& stmt, const ClipColumns& cols, RowView& v) {
  auto row = stmt.row();
  TALVO_READ(markers, text_view, v.markers);
  TALVO_READ(id, text_view, v.id);
  TALVO_READ(kind, text_view, v.kind);
  TALVO_READ(path, text_view, v.path);
  TALVO_READ(thumbnail_path, optional_text_view, v.thumbnail);
  TALVO_READ(created_at, int64, v.created_at);
  TALVO_READ(duration_ms, int64, v.duration);
  TALVO_READ(width, uint32, v.width);
  TALVO_READ(height, uint32, v.height);
  TALVO_READ(fps, real, v.fps);
  TALVO_READ(size_bytes, int64, v.size);
  TALVO_READ(audio_tracks, uint32, v.audio_tracks);
  TALVO_READ(game_id, optional_text_view, v.game_id);
  TALVO_READ(game_name, optional_text_view, v.game_name);
  TALVO_READ(trigger, text_view, v.trigger);
  TALVO_READ(title, optional_text_view, v.title);
  TALVO_READ(favorite, int64, v.favorite);
  TALVO_READ(deleted_at, optional_int64, v.deleted_at);
  return ok();
}

#undef TALVO_READ

// view_row for a row that reads, in one go: each column is fetched once (its
// value, then its type, text and length from that value, without the
// statement's checks on every call) and nothing is built for it. False when
// any column would fail (or is missing); view_row then gives the error it
// names. The connection has no mutex of its own and the caller holds ours,
// so the values may be read this way.
bool view_row_quickly(const db::Statement& stmt, const ClipColumns& c, RowView& v) {
  sqlite3_stmt* s = stmt.handle();
  auto text = [s](int i, std::string_view& out) {
    if (i < 0) return false;
    sqlite3_value* value = sqlite3_column_value(s, i);
    if (sqlite3_value_type(value) != SQLITE_TEXT) return false;
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
    out = p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(value))) : std::string_view();
    return true;
  };
  auto optional_text = [s](int i, std::optional<std::string_view>& out) {
    if (i < 0) return false;
    sqlite3_value* value = sqlite3_column_value(s, i);
    switch (sqlite3_value_type(value)) {
      case SQLITE_NULL: out.reset(); return true;
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
        out = p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(value))) : std::string_view();
        return true;
      }
      default: return false;
    }
  };
  auto integer = [s](int i, int64_t& out) {
    if (i < 0) return false;
    sqlite3_value* value = sqlite3_column_value(s, i);
    if (sqlite3_value_type(value) != SQLITE_INTEGER) return false;
    out = sqlite3_value_int64(value);
    return true;
  };
  auto small = [&integer](int i, uint32_t& out) {
    int64_t n = 0;
    if (!integer(i, n) || n < 0 || n > int64_t{UINT32_MAX}) return false;
    out = static_cast<uint32_t>(n);
    return true;
  };
  if (!text(c.markers, v.markers) || !text(c.id, v.id) || !text(c.kind, v.kind) || !text(c.path, v.path) ||
      !optional_text(c.thumbnail_path, v.thumbnail) || !integer(c.created_at, v.created_at) ||
      !integer(c.duration_ms, v.duration) || !small(c.width, v.width) || !small(c.height, v.height))
    return false;
  if (c.fps < 0) return false;
  sqlite3_value* fps = sqlite3_column_value(s, c.fps);
  switch (sqlite3_value_type(fps)) {
    case SQLITE_FLOAT: v.fps = sqlite3_value_double(fps); break;
    case SQLITE_INTEGER: v.fps = static_cast<double>(sqlite3_value_int64(fps)); break;
    default: return false;
  }
  if (!integer(c.size_bytes, v.size) || !small(c.audio_tracks, v.audio_tracks) ||
      !optional_text(c.game_id, v.game_id) || !optional_text(c.game_name, v.game_name) ||
      !text(c.trigger, v.trigger) || !optional_text(c.title, v.title) || !integer(c.favorite, v.favorite))
    return false;
  if (c.deleted_at < 0) return false;
  sqlite3_value* deleted = sqlite3_column_value(s, c.deleted_at);
  switch (sqlite3_value_type(deleted)) {
    case SQLITE_NULL: v.deleted_at.reset(); return true;
    case SQLITE_INTEGER: v.deleted_at = sqlite3_value_int64(deleted); return true;
    default: return false;
  }
}

// Writes one row's object into room sized for it, then adds it to the list
// with one copy: far fewer steps than growing the list text member by member.
class RowWriter {
 public:
  // False when a path is not UTF-8 (the row is written anyway; the caller
  // fails the call once every row has been read).
  bool write(std::string& out, const RowView& v) {
    // Stored as the writer writes them, the markers go out as they are;
    // anything else as read_row reads it (damaged markers read as none).
    std::string_view markers = v.markers;
    if (!rpc::is_markers_text_as_written(markers)) {
      auto parsed = rpc::clip_markers_from_json(v.markers);
      markers_.clear();
      json::Codec<std::vector<rpc::ClipMarker>>::write_text(markers_, parsed ? *parsed : std::vector<rpc::ClipMarker>{});
      markers = markers_;
    }
    room(v, markers.size());
    json::TextCursor c{buffer_.data()};
    literal(c, "{\"id\":");
    json::write_string(c, v.id);
    literal(c, ",\"kind\":");
    json::write_string(c, v.kind);
    literal(c, ",\"path\":");
    bool paths_ok = json::write_checked_string(c, v.path);
    literal(c, ",\"thumbnailPath\":");
    if (v.thumbnail) {
      paths_ok = json::write_checked_string(c, *v.thumbnail) && paths_ok;
    } else {
      literal(c, "null");
    }
    literal(c, ",\"createdAt\":");
    json::write_int(c, v.created_at);
    literal(c, ",\"durationMs\":");
    json::write_uint(c, static_cast<uint64_t>(v.duration));
    literal(c, ",\"width\":");
    json::write_uint(c, v.width);
    literal(c, ",\"height\":");
    json::write_uint(c, v.height);
    literal(c, ",\"fps\":");
    json::write_double(c, v.fps);
    literal(c, ",\"sizeBytes\":");
    json::write_uint(c, static_cast<uint64_t>(v.size));
    literal(c, ",\"audioTracks\":");
    json::write_uint(c, v.audio_tracks);
    literal(c, ",\"gameId\":");
    optional_text(c, v.game_id);
    literal(c, ",\"gameName\":");
    optional_text(c, v.game_name);
    literal(c, ",\"trigger\":");
    json::write_string(c, v.trigger);
    literal(c, ",\"markers\":");
    c.append(markers.data(), markers.size());
    literal(c, ",\"title\":");
    optional_text(c, v.title);
    if (v.favorite != 0) {
      literal(c, ",\"favorite\":true");
    } else {
      literal(c, ",\"favorite\":false");
    }
    literal(c, ",\"deletedAt\":");
    if (v.deleted_at) {
      json::write_int(c, *v.deleted_at);
    } else {
      literal(c, "null");
    }
    c.push_back('}');
    out.append(buffer_.data(), static_cast<std::size_t>(c.at - buffer_.data()));
    return paths_ok;
  }

 private:
  template <std::size_t N>
  static void literal(json::TextCursor& c, const char (&text)[N]) {
    c.append(text, N - 1);
  }

  static void optional_text(json::TextCursor& c, const std::optional<std::string_view>& text) {
    if (text) {
      json::write_string(c, *text);
    } else {
      literal(c, "null");
    }
  }

  // Member names and punctuation take under 256 bytes, the eight numbers
  // kMaxNumberText each, every text at most its escaped length (a missing
  // one its null).
  void room(const RowView& v, std::size_t markers) {
    auto text = [](const std::optional<std::string_view>& t) { return t ? json::max_string_text(t->size()) : 4; };
    std::size_t need = 256 + 8 * json::kMaxNumberText + markers + json::max_string_text(v.id.size()) +
                       json::max_string_text(v.kind.size()) + json::max_string_text(v.path.size()) +
                       json::max_string_text(v.trigger.size()) + text(v.thumbnail) + text(v.game_id) +
                       text(v.game_name) + text(v.title);
    if (buffer_.size() < need) buffer_.resize(need * 2);
  }

  std::vector<char> buffer_;
  std::string markers_;
};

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

struct ClipJsonRows::Impl {
  std::optional<ClipColumns> cols;
  RowView row;
  RowWriter writer;
  bool paths_ok = true;
};

ClipJsonRows::ClipJsonRows() : impl_(std::make_unique<Impl>()) {}
ClipJsonRows::~ClipJsonRows() = default;

Result<void> ClipJsonRows::append(const db::Statement& stmt, std::string& out) {
  Impl& i = *impl_;
  if (!i.cols) i.cols = ClipColumns::of(stmt);
  if (!view_row_quickly(stmt, *i.cols, i.row))
    if (auto r = view_row(stmt, *i.cols, i.row); !r) return r;
  i.paths_ok = i.writer.write(out, i.row) && i.paths_ok;
  return ok();
}

bool ClipJsonRows::paths_ok() const { return impl_->paths_ok; }

Result<void> write_clip_rows_json(db::Statement& stmt, std::string& out) {
  ClipJsonRows rows;
  out.push_back('[');
  for (bool first = true;; first = false) {
    auto has_row = stmt.step();
    if (!has_row) return std::move(has_row).error();
    if (!*has_row) break;
    if (!first) out.push_back(',');
    if (auto r = rows.append(stmt, out); !r) return r;
  }
  out.push_back(']');
  if (!rows.paths_ok()) return Error(std::string(json::kInvalidPathText));
  return ok();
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
