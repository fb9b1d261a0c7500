#pragma once
// The plain commands with which the page reads and changes the library and
// asks for a few desktop actions. Each runs on the main thread and, for the
// changing ones, ends with one library://changed event.

#include <asio/awaitable.hpp>

#include "app/dispatch.hpp"
#include "library/clip.hpp"
#include "library/clip_query.hpp"

namespace talvo::app {

class AppState;

Answer bootstrap(Application& app);
TextAnswer list_clips(Application& app, const json::Value& query);
// The list_clips answer's text for one query.
TextAnswer list_clips_text(db::Database& db, const library::ClipQuery& query);
// Readies the memory of the next list of the whole library (the page's first
// list) while nothing waits for it: the answer's room is kept for that list.
void ready_first_list(db::Database& db);
Answer list_games(Application& app);
Answer library_counts(Application& app);
Answer get_clip(Application& app, const std::string& id);
Answer set_favorite(Application& app, const std::string& id, bool favorite);
Answer rename_clip(Application& app, const std::string& id, const std::optional<std::string>& title);
Answer trash_clips(Application& app, const std::vector<std::string>& ids);
Answer restore_clips(Application& app, const std::vector<std::string>& ids);
Answer delete_forever(Application& app, const std::vector<std::string>& ids);
Answer empty_trash(Application& app);
Answer storage_info(Application& app);
// What the next saved clip would delete under a storage limit of `limit_gb`.
Answer storage_limit_preview(Application& app, uint32_t limit_gb);
Answer copy_clips(Application& app, const std::vector<std::string>& ids);
Answer reveal_clip(Application& app, const std::string& id);
Answer open_clip_external(Application& app, const std::string& id);
// Opens only a folder that exists, so a page can never make the program
// launch a file.
Answer open_folder(Application& app, const std::string& path);
Answer quit_app(Application& app);

// Searches for other recorders' folders on the blocking pool.
asio::awaitable<Answer> detect_import_sources(Application& app);

// Emits library://changed with the reason and the item (null when none).
void emit_library_change(Application& app, std::string_view reason, const library::Clip* clip);

// Unix milliseconds now; 0 for a clock before 1970.
int64_t now_unix_ms();

}  // namespace talvo::app
