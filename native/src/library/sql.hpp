#pragma once
// Every statement the library runs, in one place so they can be read against
// the schema. Values only ever reach them through numbered parameters; the
// clip list is assembled from the fixed fragments at the end.

#include <string_view>

namespace talvo::library::sql {

// --- clip rows --------------------------------------------------------------

inline constexpr std::string_view kInsertClip =
    "INSERT INTO clips (id, kind, path, thumbnail_path, created_at, duration_ms, width, height, fps, size_bytes,\n"
    "         audio_tracks, game_id, game_name, trigger, markers, title, favorite, deleted_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)\n"
    "         ON CONFLICT(id) DO NOTHING";

inline constexpr std::string_view kSelectClip = "SELECT * FROM clips WHERE id = ?1";

// --- clip list ----------------------------------------------------------------

inline constexpr std::string_view kListStart = "SELECT * FROM clips WHERE ";
// A game's own list, through the game's index.
inline constexpr std::string_view kListByGameStart = "SELECT * FROM clips INDEXED BY clips_game WHERE ";
// The list read in two passes: the order of every item outside the trash,
// then the rows in the table's own order (NOT INDEXED: a plain walk).
inline constexpr std::string_view kListOrderStart = "SELECT rowid FROM clips WHERE deleted_at IS NULL";
inline constexpr std::string_view kListRowsStart = "SELECT rowid, * FROM clips NOT INDEXED WHERE ";
inline constexpr std::string_view kListRowsForwards = " ORDER BY rowid";
inline constexpr std::string_view kListRowsBackwards = " ORDER BY rowid DESC";

inline constexpr std::string_view kViewAuto = "deleted_at IS NULL AND trigger = 'auto'";
inline constexpr std::string_view kViewSessions = "deleted_at IS NULL AND trigger = 'session'";
inline constexpr std::string_view kViewClips = "deleted_at IS NULL AND kind = 'clip' AND trigger != 'session'";
inline constexpr std::string_view kViewFavorites = "deleted_at IS NULL AND favorite = 1";
inline constexpr std::string_view kViewScreenshots = "deleted_at IS NULL AND kind = 'screenshot'";
inline constexpr std::string_view kViewTrash = "deleted_at IS NOT NULL";
inline constexpr std::string_view kViewAll = "deleted_at IS NULL";

inline constexpr std::string_view kGameFilter = " AND game_id = ?";

// The part of path after its last separator (the whole path when it has
// none): backslash for Windows paths, slash for the host's POSIX paths.
inline constexpr std::string_view kFileNameWindows = "substr(path, length(rtrim(path, replace(path, '\\', ''))) + 1)";
inline constexpr std::string_view kFileNamePosix = "substr(path, length(rtrim(path, replace(path, '/', ''))) + 1)";
inline constexpr std::string_view kDesktopGame = " OR game_id = 'desktop'";

inline constexpr std::string_view kOrderOldest = " ORDER BY created_at ASC";
inline constexpr std::string_view kOrderLongest = " ORDER BY duration_ms DESC, created_at DESC";
inline constexpr std::string_view kOrderLargest = " ORDER BY size_bytes DESC, created_at DESC";
inline constexpr std::string_view kOrderNewest = " ORDER BY created_at DESC";
// Outside the trash, items equal in every sort key come in the order of their
// ids (after the newest first, before the oldest first): the order the list
// has always given them, named so that it holds whichever index serves it.
// (Not a game's list by date: its game's index gives its order.)
inline constexpr std::string_view kTieNewest = ", id ASC";
inline constexpr std::string_view kTieOldest = ", id DESC";

// Byte totals are summed as floating point and brought back into the 64-bit
// range: SUM fails the whole query on overflow, and one absurd size would
// then blank every count and figure. Real sizes add up exactly this way.
inline constexpr std::string_view kLibraryCounts =
    "SELECT\n"
    "  COUNT(*) FILTER (WHERE deleted_at IS NULL),\n"
    "  COUNT(*) FILTER (WHERE deleted_at IS NULL AND kind = 'clip' AND trigger != 'session'),\n"
    "  COUNT(*) FILTER (WHERE deleted_at IS NULL AND trigger = 'auto'),\n"
    "  COUNT(*) FILTER (WHERE deleted_at IS NULL AND trigger = 'session'),\n"
    "  COUNT(*) FILTER (WHERE deleted_at IS NULL AND kind = 'screenshot'),\n"
    "  COUNT(*) FILTER (WHERE deleted_at IS NULL AND favorite = 1),\n"
    "  COUNT(*) FILTER (WHERE deleted_at IS NOT NULL),\n"
    "  CAST(MAX(0, MIN(TOTAL(size_bytes) FILTER (WHERE deleted_at IS NULL AND trigger != 'import'),\n"
    "                  9223372036854775807.0)) AS INTEGER)\n"
    "FROM clips";

inline constexpr std::string_view kGameSummaries =
    "SELECT game_id, COALESCE(game_name, game_id), COUNT(*), MAX(created_at),\n"
    "  CAST(MAX(0, MIN(TOTAL(size_bytes), 9223372036854775807.0)) AS INTEGER),\n"
    "  (SELECT thumbnail_path FROM clips c2 WHERE c2.game_id = c.game_id AND c2.deleted_at IS NULL\n"
    "   ORDER BY c2.created_at DESC LIMIT 1)\n"
    "FROM clips c WHERE deleted_at IS NULL AND game_id IS NOT NULL\n"
    "GROUP BY game_id ORDER BY MAX(created_at) DESC";

// --- edits, trash and maintenance ---------------------------------------------

inline constexpr std::string_view kUpdateFavorite = "UPDATE clips SET favorite = ?2 WHERE id = ?1";
inline constexpr std::string_view kUpdateTitle = "UPDATE clips SET title = ?2 WHERE id = ?1";
inline constexpr std::string_view kMarkTrashed = "UPDATE clips SET deleted_at = ?2 WHERE id = ?1 AND deleted_at IS NULL";
inline constexpr std::string_view kClearTrashed = "UPDATE clips SET deleted_at = NULL WHERE id = ?1";
inline constexpr std::string_view kDeleteClip = "DELETE FROM clips WHERE id = ?1";
inline constexpr std::string_view kTrashedIds = "SELECT id FROM clips WHERE deleted_at IS NOT NULL";
inline constexpr std::string_view kExpiredTrashIds =
    "SELECT id FROM clips WHERE deleted_at IS NOT NULL AND deleted_at < ?1";
inline constexpr std::string_view kCountPath = "SELECT COUNT(*) FROM clips WHERE path = ?1";
inline constexpr std::string_view kClipFilePaths = "SELECT path, thumbnail_path FROM clips";
inline constexpr std::string_view kClipIdsAndPaths = "SELECT id, path FROM clips";
inline constexpr std::string_view kImportedGameNames =
    "SELECT DISTINCT game_id, game_name FROM clips WHERE game_id LIKE 'import:%' AND game_name IS NOT NULL";
inline constexpr std::string_view kRekeyGame = "UPDATE clips SET game_id = ?2, game_name = ?3 WHERE game_id = ?1";

// --- projects and editor media --------------------------------------------------

#define TALVO_PROJECT_COLUMNS "id, name, created_at, updated_at, duration_ms, thumbnail_path"
inline constexpr std::string_view kProjectColumns = TALVO_PROJECT_COLUMNS;
inline constexpr std::string_view kListProjects =
    "SELECT " TALVO_PROJECT_COLUMNS " FROM projects ORDER BY updated_at DESC";
inline constexpr std::string_view kLoadProject = "SELECT " TALVO_PROJECT_COLUMNS ", data FROM projects WHERE id = ?1";
#undef TALVO_PROJECT_COLUMNS
inline constexpr std::string_view kInsertProject =
    "INSERT INTO projects (id, name, created_at, updated_at, duration_ms, thumbnail_path, data)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
inline constexpr std::string_view kSaveProject =
    "UPDATE projects SET name = ?2, updated_at = ?3, duration_ms = ?4, thumbnail_path = ?5, data = ?6 WHERE id = ?1";
inline constexpr std::string_view kRenameProject = "UPDATE projects SET name = ?2, updated_at = ?3 WHERE id = ?1";
inline constexpr std::string_view kDeleteProject = "DELETE FROM projects WHERE id = ?1";
inline constexpr std::string_view kAddEditorMedia =
    "INSERT INTO editor_media (path, added_at) VALUES (?1, ?2) ON CONFLICT(path) DO NOTHING";
inline constexpr std::string_view kCountEditorMedia = "SELECT COUNT(*) FROM editor_media WHERE path = ?1";

}  // namespace talvo::library::sql
