#pragma once
// The recorder host: what the recorder link reports to the rest of the
// program. It turns the recorder's notifications into library items, page
// events, in-game notices and system notifications; folds each status
// snapshot into the settings and the tray; and hands the link the recorder
// settings and the manual-session flag.
//
// Thread rules: the link calls on_recorder_event and publish_status from its
// own task, one notification at a time in the recorder's order. That path
// never waits for the library: saved clips and screenshots are handed to the
// host's own strand on the blocking pool, which checks their files, stores
// their rows and announces them in the order they came; a status change
// that must be stored tries the database once without waiting for another
// program's lock. What the gate holds back runs later on the runtime.
//
// Nothing the recorder wrote is lost to a library that cannot take it (a
// locked or full database): the item is kept in a file beside the database
// (PendingClipFile) before the user is told it will be added later, tried
// again from the oldest on, and read back at the next start.
//
// The recorder is trusted with nothing it could use against the user: a path
// must name a regular file that really lies in a folder the user chose (the
// clip folder, one used earlier in this run, a library folder; thumbnails
// also in the thumbnails folder), a size must be one a file can have;
// anything else is refused with a line on standard error naming it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include "app/event_gate.hpp"
#include "app/pending_clips.hpp"
#include "app/recorder_link.hpp"
#include "app/state.hpp"
#include "db/database.hpp"
#include "library/clip.hpp"
#include "protocol/json/value.hpp"
#include "protocol/rpc/clip.hpp"
#include "settings/recorder_settings.hpp"

namespace talvo::app {

class Application;

class RecorderHost : public std::enable_shared_from_this<RecorderHost> {
 public:
  RecorderHost(Application& app, std::shared_ptr<db::Database> db, std::shared_ptr<SharedSettings> settings,
               std::shared_ptr<std::atomic<bool>> manual_session);

  void on_recorder_event(std::string_view method, const json::Value& params);
  void publish_status(const RecorderStatusView& status);
  settings::RecorderSettings recorder_settings() const;
  bool manual_session_active() const;

  // An in-game notice when the settings allow it and the main window is not
  // in front; true only when the overlay took it.
  bool show_overlay_toast(std::string_view kind, std::string title, std::string detail);
  // A system notification when the settings allow it and the main window is
  // not in front.
  void notify_system(std::string title, std::string body);

  // Applied after every saved clip with the new clip's id (the library's
  // storage limit); none leaves the library unbounded.
  std::function<void(Application&, const std::string& saved_id)> storage_limit;

  // Bounds what the recorder can make the program show (make_recorder_gate);
  // none lets everything through at once.
  std::shared_ptr<EventGate> gate;

  // From now on keeps the items the library cannot take in the data folder,
  // after reading back and storing what an earlier run kept there. Returns
  // at once; the work runs on the host's strand before anything the
  // recorder reports later.
  void keep_pending_in(const std::filesystem::path& data_dir);

  // Items waiting for the library are tried again this often, from the
  // oldest on, and before a new one unless the library refused one less
  // than kRetryBefore ago (a burst under a lock costs one try a second).
  static constexpr std::chrono::seconds kRetryEvery{30};
  static constexpr std::chrono::seconds kRetryBefore{1};
  // How long one row may wait for another program's lock on the library
  // before its item is kept for later: short, since the strand and the
  // commands waiting for the connection wait with it.
  static constexpr std::chrono::milliseconds kStoreWait{250};

  // The program is ending and the link has stopped. From now on the strand
  // tries the library no more: what it still holds or is handed is kept in
  // the file for the next start (quietly: the window is going), and a retry
  // under way stops after the item it is on. Waits until everything handed
  // to the strand so far has run, at most `limit`; false when it had not.
  // Any thread but the blocking pool's.
  bool finish(std::chrono::milliseconds limit);

  // Items waiting for the library to take them.
  std::size_t unstored_count() const { return pending_count_.load(); }
  // Runs `fn` on the host's strand after everything handed to it so far.
  void after_queued(std::function<void()> fn);

 private:
  // On the strand, all of these.
  void store_clip(rpc::ClipInfo info);
  void store_screenshot(rpc::ScreenshotInfo info, std::string id);
  void recover(const std::filesystem::path& data_dir);
  // Stores the item, or keeps it for later behind any already waiting.
  void store_or_keep(PendingItem item);
  // The folders a recorded file may lie in; with `thumbnails`, the data
  // folder's thumbnails folder too.
  std::vector<std::filesystem::path> allowed_folders(bool thumbnails) const;
  // The stored row; none when the library already holds the file (the same
  // item delivered twice); the library's error when it cannot take it now.
  Result<std::optional<library::Clip>> try_store(const PendingItem& item);
  // Tries what waits, oldest first, up to the first the library still
  // refuses; stored ones are announced.
  void retry_pending();
  // The same before a new item, unless the library refused one just now.
  void retry_before_new();
  // Keeps the item (on disk first), tells the user, and tries it again later.
  void keep_for_later(PendingItem item, const Error& why);
  // Keeps the item on disk for the next start, and tells no one.
  void keep_for_next_start(PendingItem item);
  // Appends the item to the file of kept items (a failure marks the file
  // stale, to be written whole again) and to the list in memory.
  void remember(PendingItem item);
  void arm_retry();
  // The event and the notice of a stored item (no notice for one read back
  // from an earlier run), then the storage limit for a clip.
  void announce(const library::Clip& stored, const PendingItem& item);
  void tell_not_stored(const std::filesystem::path& path, const std::string& reason);
  void on_clip_failed(const json::Value& params);
  void on_session_failed(const json::Value& params);

  std::string language() const;
  std::filesystem::path clip_folder() const;
  // Through the gate when there is one, else at once.
  void pass(std::string_view kind, std::string_view key, EventGate::Excess excess, std::function<void()> action);

  Application& app_;
  std::shared_ptr<db::Database> db_;
  std::shared_ptr<SharedSettings> settings_;
  std::shared_ptr<std::atomic<bool>> manual_session_;
  asio::strand<asio::any_io_executor> strand_;

  // Strand only.
  std::deque<PendingItem> pending_;
  std::optional<PendingClipFile> file_;
  // The file misses items or holds dropped ones: rewritten at the next try.
  bool file_stale_ = false;
  bool retry_armed_ = false;
  // Why and when the library last refused an item, for the ones queued
  // behind it.
  std::optional<Error> last_error_;
  std::chrono::steady_clock::time_point last_refused_;

  std::atomic<std::size_t> pending_count_{0};
  std::atomic<bool> finishing_{false};
};

// The gate before the pages: status snapshots coalesce to the newest, four a
// second (a recorder samples about once a second); game events all arrive,
// twenty at once and then in batches; each repeat of any other notification
// (the same warning kind, the same failure reason) passes ten at once and
// then one every two seconds (far above what a recorder reports: each may
// show a toast and a notice, and a page showing a stream of them answers
// slowly), and a kind as a whole a hundred at once and then twenty a second.
inline constexpr std::string_view kStatusKind = "status";
std::shared_ptr<EventGate> make_recorder_gate(const asio::any_io_executor& executor);

// The length of a clip as a notice shows it: "59 s", "1:05", "2:03:04",
// rounded to the nearest second, halves up.
std::string duration_text(uint64_t duration_ms);

// Lets the pages load files from the folder holding `file` (nothing for a
// path without a folder).
void allow_parent_folder(Application& app, const std::filesystem::path& file);

}  // namespace talvo::app
