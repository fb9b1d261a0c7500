#pragma once
// The recorder host: what the recorder link reports to the rest of the
// program. It turns the recorder's notifications into library items, page
// events, in-game notices and system notifications; folds each status
// snapshot into the settings and the tray; and hands the link the recorder
// settings and the manual-session flag.
//
// Thread rules: the link calls on_recorder_event and publish_status from its
// own task, one notification at a time in the recorder's order; they never
// await and take the settings lock and the database lock one at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/recorder_link.hpp"
#include "app/state.hpp"
#include "db/database.hpp"
#include "protocol/json/value.hpp"
#include "settings/recorder_settings.hpp"

namespace talvo::app {

class Application;

class RecorderHost {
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

 private:
  void on_clip_saved(const json::Value& params);
  void on_screenshot_saved(const json::Value& params);
  void on_clip_failed(const json::Value& params);
  void on_session_failed(const json::Value& params);
  std::string language() const;

  Application& app_;
  std::shared_ptr<db::Database> db_;
  std::shared_ptr<SharedSettings> settings_;
  std::shared_ptr<std::atomic<bool>> manual_session_;
};

// The length of a clip as a notice shows it: "59 s", "1:05", "2:03:04",
// rounded to the nearest second, halves up.
std::string duration_text(uint64_t duration_ms);

// Lets the pages load files from the folder holding `file` (nothing for a
// path without a folder).
void allow_parent_folder(Application& app, const std::filesystem::path& file);

}  // namespace talvo::app
