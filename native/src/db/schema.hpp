#pragma once
// The schema of talvo.db as migration batches, keyed by user_version.
// Every statement carries IF NOT EXISTS, so a batch that runs again over
// tables that already exist (a crash between a batch and the version update)
// succeeds and changes nothing.

#include <string_view>

namespace talvo::db {

// Version 0 -> 1: clips with its indexes, and settings.
inline constexpr std::string_view kMigration1 =
    "CREATE TABLE IF NOT EXISTS clips (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  kind TEXT NOT NULL DEFAULT 'clip',\n"
    "  path TEXT NOT NULL UNIQUE,\n"
    "  thumbnail_path TEXT,\n"
    "  created_at INTEGER NOT NULL,\n"
    "  duration_ms INTEGER NOT NULL DEFAULT 0,\n"
    "  width INTEGER NOT NULL DEFAULT 0,\n"
    "  height INTEGER NOT NULL DEFAULT 0,\n"
    "  fps REAL NOT NULL DEFAULT 0,\n"
    "  size_bytes INTEGER NOT NULL DEFAULT 0,\n"
    "  audio_tracks INTEGER NOT NULL DEFAULT 0,\n"
    "  game_id TEXT,\n"
    "  game_name TEXT,\n"
    "  trigger TEXT NOT NULL,\n"
    "  markers TEXT NOT NULL DEFAULT '[]',\n"
    "  title TEXT,\n"
    "  favorite INTEGER NOT NULL DEFAULT 0,\n"
    "  deleted_at INTEGER\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS clips_created ON clips(created_at);\n"
    "CREATE INDEX IF NOT EXISTS clips_game ON clips(game_id, created_at);\n"
    "CREATE INDEX IF NOT EXISTS clips_deleted ON clips(deleted_at);\n"
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n";

// Version 1 -> 2: editor projects and the media the editor was given.
inline constexpr std::string_view kMigration2 =
    "CREATE TABLE IF NOT EXISTS projects (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  name TEXT NOT NULL,\n"
    "  created_at INTEGER NOT NULL,\n"
    "  updated_at INTEGER NOT NULL,\n"
    "  duration_ms INTEGER NOT NULL DEFAULT 0,\n"
    "  thumbnail_path TEXT,\n"
    "  data TEXT NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS projects_updated ON projects(updated_at);\n"
    "CREATE TABLE IF NOT EXISTS editor_media (path TEXT PRIMARY KEY, added_at INTEGER NOT NULL);\n";

// Version 2 -> 3: the clip list's indexes of earlier versions go; those
// below take their place. They were one covering index per sort, each a copy
// of the whole table, the newest one declared descending, so that its pages
// split half full as clips arrive in date order.
inline constexpr std::string_view kMigration3 =
    "DROP INDEX IF EXISTS clips_list_newest;\n"
    "DROP INDEX IF EXISTS clips_list_longest;\n"
    "DROP INDEX IF EXISTS clips_list_largest;\n";

// Version 3 -> 4: the first schema's indexes by date alone and by trash date
// alone go. Nothing reads through them any more: the date index below leads
// with the trash date, then the date; the trash and a game's items have their
// own. They only made the file larger and every insert slower.
inline constexpr std::string_view kMigration4 =
    "DROP INDEX IF EXISTS clips_created;\n"
    "DROP INDEX IF EXISTS clips_deleted;\n";

// The indexes that give the clip list its order (library/clip_query.cpp says
// how each is read), so that no list needs a sort step of its own; the order
// among equal dates, lengths and sizes follows the id (the list's ORDER BY
// names it).
// - By date, outside the trash: the library opens with it and most views
//   are read in it. It holds every column, so such a list is read from the
//   index alone, in its order. Declared ascending, the way clips arrive, so
//   that its pages fill; walked backwards for the newest first.
// - By length and by size, outside the trash: the keys alone (and, as in
//   every index, the rowid). A copy of the rows in each of these orders too
//   would make the file several times its table and every insert slower;
//   these lists take their order from here and the rows from one walk of
//   the table.
// - The trash: a small part of the library; its indexes hold the keys only.
// Every open creates what a file of the current version lacks (a failed
// creation only makes the list slower).
#define TALVO_LIST_COLUMNS                                                                                       \
  "duration_ms, size_bytes, kind, path, thumbnail_path, width, height, fps, audio_tracks, game_id, game_name, " \
  "trigger, markers, title, favorite"
inline constexpr std::string_view kListIndexes =
    "CREATE INDEX IF NOT EXISTS clips_list_by_date ON clips(deleted_at, created_at, id DESC, " TALVO_LIST_COLUMNS
    ");\n"
    "CREATE INDEX IF NOT EXISTS clips_order_length ON clips(deleted_at, duration_ms DESC, created_at DESC, id);\n"
    "CREATE INDEX IF NOT EXISTS clips_order_size ON clips(deleted_at, size_bytes DESC, created_at DESC, id);\n"
    "CREATE INDEX IF NOT EXISTS clips_trash_newest ON clips(created_at) WHERE deleted_at IS NOT NULL;\n"
    "CREATE INDEX IF NOT EXISTS clips_trash_longest ON clips(duration_ms DESC, created_at DESC) "
    "WHERE deleted_at IS NOT NULL;\n"
    "CREATE INDEX IF NOT EXISTS clips_trash_largest ON clips(size_bytes DESC, created_at DESC) "
    "WHERE deleted_at IS NOT NULL;\n";
#undef TALVO_LIST_COLUMNS

inline constexpr std::string_view kReadUserVersion = "PRAGMA user_version";
inline constexpr std::string_view kSetUserVersion1 = "PRAGMA user_version = 1";
inline constexpr std::string_view kSetUserVersion2 = "PRAGMA user_version = 2";
inline constexpr std::string_view kSetUserVersion3 = "PRAGMA user_version = 3";
inline constexpr std::string_view kSetUserVersion4 = "PRAGMA user_version = 4";

inline constexpr std::string_view kSelectSetting = "SELECT value FROM settings WHERE key = ?1";
inline constexpr std::string_view kUpsertSetting =
    "INSERT INTO settings(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

}  // namespace talvo::db
