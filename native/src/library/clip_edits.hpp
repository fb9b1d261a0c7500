#pragma once
// Changes to existing clip rows (favourite, title, trash) and the id and path
// lists that maintenance works from. None of these touches a media file:
// deleting files is the callers' work.
//
// Thread rules: any thread; each operation takes the database lock itself
// (for lists of ids, once for the whole list unless said otherwise).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "library/clip.hpp"
#include "util/error.hpp"

namespace talvo::library {

Result<void> update_favorite(db::Database& db, std::string_view id, bool favorite);

// Stores the title without surrounding white space; an absent or blank title
// clears it.
Result<void> update_title(db::Database& db, std::string_view id, const std::optional<std::string>& title);

// Moves items to the trash at the given time (Unix ms). An item already in
// the trash keeps its first time. Stops at the first failure; the ids before
// it stay trashed.
Result<void> mark_trashed(db::Database& db, const std::vector<std::string>& ids, int64_t now_ms);

// Takes items out of the trash; stops at the first failure.
Result<void> clear_trashed(db::Database& db, const std::vector<std::string>& ids);

// Deletes the rows of the ids and gives the deleted clips as they were
// stored, in id order (an id without a row, or given twice, is skipped). The
// lock is taken per id, so other work can run between two ids.
Result<std::vector<Clip>> delete_clip_rows(db::Database& db, const std::vector<std::string>& ids);

Result<std::vector<std::string>> trashed_clip_ids(db::Database& db);

// Items trashed strictly before the cutoff (Unix ms).
Result<std::vector<std::string>> expired_trash_ids(db::Database& db, int64_t cutoff_ms);

// True when a row holds exactly this path (case-sensitive text equality).
Result<bool> clip_path_exists(db::Database& db, const std::filesystem::path& path);

// Every clip file and thumbnail, each once, ordered component by component;
// trashed items included.
Result<std::vector<std::filesystem::path>> clip_file_paths(db::Database& db);

// Ids whose file is no longer there while its folder still is. Blocking (it
// examines the file system), but only after the lock is released, so a slow
// drive never holds up the recorder's inserts. Only a file that is not found
// counts as missing: a permission or I/O error keeps the row, since deleting
// it would lose the user's title, favourite and markers for a file that may
// still exist.
Result<std::vector<std::string>> missing_clip_ids(db::Database& db);

// Distinct (game id, game name) pairs of imported games ("import:" ids).
Result<std::vector<std::pair<std::string, std::string>>> imported_game_names(db::Database& db);

// Moves every item of one game id to another id and name.
Result<void> rekey_game(db::Database& db, std::string_view old_id, std::string_view new_id,
                        std::string_view new_name);

// The folder that holds a path; none for a root, an empty path or a bare name.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

}  // namespace talvo::library
