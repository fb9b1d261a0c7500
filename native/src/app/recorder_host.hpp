#pragma once
// The recorder host: what the recorder link reports to the rest of the
// program. It turns the recorder's notifications into library items, page
// events, in-game notices and system notifications; folds each status
// snapshot into the settings and the tray; and hands the link the recorder
// settings and the manual-session flag.
//
// Thread rules: the link calls on_recorder_event and publish_status from its
// own task, one notification at a time in the recorder's order; they never
// await and take the settings lock and the database lock one at a time. What
// the gate holds back, and clips tried again, run later on the runtime.
//
// The recorder is trusted with nothing it could use against the user: a path
// must really lie in the clip folder (thumbnails also in the thumbnails
// folder), a size must be one a file can have; anything else is refused with
// a line on standard error naming it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "app/event_gate.hpp"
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

  // A clip written to disk whose row could not be stored is kept (at most
  // kMaxUnstored of them) and tried again this often and before every new
  // clip, until the library takes it.
  static constexpr std::chrono::seconds kRetryEvery{30};
  static constexpr std::size_t kMaxUnstored = 1000;

  // Clips waiting for the library to take them.
  std::size_t unstored_count() const;

 private:
  void on_clip_saved(const json::Value& params);
  void on_screenshot_saved(const json::Value& params);
  void on_clip_failed(const json::Value& params);
  void on_session_failed(const json::Value& params);
  std::string language() const;
  std::filesystem::path clip_folder() const;

  // Through the gate when there is one, else at once.
  void pass(std::string_view kind, EventGate::Excess excess, std::function<void()> action);
  // The event, the notice and the storage limit of a stored clip.
  void announce_clip(const library::Clip& stored, const rpc::ClipInfo& info);
  // Tells the user the file is on disk but not in the library, and keeps it.
  void keep_unstored(rpc::ClipInfo info, const Error& error);
  void retry_unstored();
  // With unstored_mutex_ held.
  void arm_retry();

  mutable std::mutex unstored_mutex_;
  std::vector<rpc::ClipInfo> unstored_;
  bool retry_armed_ = false;

  Application& app_;
  std::shared_ptr<db::Database> db_;
  std::shared_ptr<SharedSettings> settings_;
  std::shared_ptr<std::atomic<bool>> manual_session_;
};

// The gate before the pages: status snapshots coalesce to the newest, four a
// second (a recorder samples about once a second); every other kind passes
// ten at once and then one every two seconds (far above what a recorder
// reports: each may show a toast and a notice, and a page showing a stream of
// them answers slowly).
inline constexpr std::string_view kStatusKind = "status";
std::shared_ptr<EventGate> make_recorder_gate(const asio::any_io_executor& executor);

// The length of a clip as a notice shows it: "59 s", "1:05", "2:03:04",
// rounded to the nearest second, halves up.
std::string duration_text(uint64_t duration_ms);

// Lets the pages load files from the folder holding `file` (nothing for a
// path without a folder).
void allow_parent_folder(Application& app, const std::filesystem::path& file);

}  // namespace talvo::app
