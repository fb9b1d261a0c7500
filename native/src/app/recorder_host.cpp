/*
 * Sorts what the recorder reports into library rows, page events and notices. Saved clips and
 * screenshots are posted to one strand, where their paths are checked, a row is inserted and the
 * result is announced. An item the library refuses goes to a file and to an in-memory queue, which
 * a timer and later arrivals drain from the front. Warnings, failures and status are handled on
 * the calling thread instead. Settings are read and changed under a shared lock that is released
 * before the shell or the desktop is called. keep_pending_in belongs before the first report,
 * finish after the link has stopped.
 */
#include "app/recorder_host.hpp"

#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "app/application.hpp"
#include "app/ordered_json.hpp"
#include "app/recorder_paths.hpp"
#include "app/events.hpp"
#include "app/library_commands.hpp"
#include "app/texts.hpp"
#include "i18n/system_reason.hpp"
#include "i18n/translate.hpp"
#include "library/clip_edits.hpp"
#include "library/clip_rows.hpp"
#include "library/delete_forever.hpp"
#include "library/path_text.hpp"
#include "library/real_paths.hpp"
#include "protocol/rpc/clip.hpp"
#include "protocol/rpc/events.hpp"
#include "protocol/rpc/methods.hpp"
#include "settings/accent.hpp"
#include "util/id.hpp"
#include "util/paths.hpp"

namespace talvo::app {
namespace {

// What distinguishes one saved-clip notice from another: the kind handed to the overlay and the
// translation key of its title.
struct Notice {
  std::string_view kind;
  std::string_view title_key;
};

// Hotkey and manual clips share the general notice after the switch. Without a default label, a
// compiler can point out a trigger added later; until it gets a case it takes that general notice
// too.
Notice notice_for(rpc::ClipTrigger trigger) {
  switch (trigger) {
    case rpc::ClipTrigger::Auto: return {"auto", "notify.autoClipSaved"};
    case rpc::ClipTrigger::Session: return {"session", "notify.sessionSaved"};
    case rpc::ClipTrigger::Hotkey:
    case rpc::ClipTrigger::Manual: break;
  }
  return {"clip", "notify.clipSaved"};
}

// The text in `what` has to open the parenthesis that is closed here after the reason.
void refused(std::string_view what, std::string_view why, const std::filesystem::path& path) {
  std::cerr << what << why << "): " << path.string() << "\n";
}

// Pads to at least two digits, so 5 gives "05". Callers pass remainders below 60, which fit the
// buffer easily.
std::string two_digits(uint64_t n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(n));
  return buf;
}

}  // namespace

std::string duration_text(uint64_t duration_ms) {
  // Half a second is added once, before the unit is chosen, so that rounding can carry into the
  // next form. 59,499 ms becomes 59,999 and reads "59 s"; 59,500 ms becomes 60,000 and reads
  // "1:00", never "60 s". In the same way 3,599,500 ms reads "1:00:00".
  uint64_t p = duration_ms + 500;
  uint64_t s = p / 1000;
  if (p < 60'000) return std::to_string(s) + " s";
  if (p < 3'600'000) return std::to_string(p / 60'000) + ":" + two_digits(s % 60);
  return std::to_string(p / 3'600'000) + ":" + two_digits((p / 60'000) % 60) + ":" + two_digits(s % 60);
}

void allow_parent_folder(Application& app, const std::filesystem::path& file) {
  if (auto folder = library::parent_folder(file)) app.shell().allow_directory(*folder);
}

// The strand sits on the blocking pool: its handlers may wait for files and the database, yet run
// one at a time in the order posted. That order is what lets the pending queue and its flags go
// without a lock.
RecorderHost::RecorderHost(Application& app, std::shared_ptr<db::Database> db,
                           std::shared_ptr<SharedSettings> settings, std::shared_ptr<std::atomic<bool>> manual_session)
    : app_(app),
      db_(std::move(db)),
      settings_(std::move(settings)),
      manual_session_(std::move(manual_session)),
      strand_(asio::make_strand(app.blocking())) {}

// Takes the settings lock itself, as language() and allowed_folders() do, so a caller must not
// already hold it.
std::filesystem::path RecorderHost::clip_folder() const {
  std::shared_lock lock(settings_->lock);
  return settings_->value.recorder.clip_folder;
}

std::string RecorderHost::language() const {
  std::shared_lock lock(settings_->lock);
  return settings_->value.language;
}

// Copies the folders out under the lock, so the slower path checks that follow run without it.
std::vector<std::filesystem::path> RecorderHost::allowed_folders(bool thumbnails) const {
  std::vector<std::filesystem::path> folders;
  {
    std::shared_lock lock(settings_->lock);
    const auto& s = settings_->value;
    folders.push_back(s.recorder.clip_folder);
    // A recording that began before the user moved the clip folder ends in
    // the folder it began in.
    folders.insert(folders.end(), settings_->earlier_clip_folders.begin(), settings_->earlier_clip_folders.end());
    folders.insert(folders.end(), s.library_folders.begin(), s.library_folders.end());
  }
  if (thumbnails) {
    // While the application has no state yet, the thumbnails folder is simply left out of the
    // list.
    if (auto state = app_.try_state()) folders.push_back(library::thumbnails_folder(state->data_dir));
  }
  return folders;
}

// With no gate the action runs before this returns. Behind a gate a KeepLatest action may run
// later, so those callers capture copies, while the Drop callers capture their locals by
// reference.
void RecorderHost::pass(std::string_view kind, std::string_view key, EventGate::Excess excess,
                        std::function<void()> action) {
  if (gate) gate->offer(kind, key, excess, std::move(action));
  else action();
}

void RecorderHost::after_queued(std::function<void()> fn) { asio::post(strand_, std::move(fn)); }

// Dispatches by method name. An unknown method, or parameters that do not parse, is ignored
// without a word. Whatever needs the library is posted to the strand, so the link can go on to its
// next notification.
void RecorderHost::on_recorder_event(std::string_view method, const json::Value& params) {
  namespace m = rpc::method;
  using Excess = EventGate::Excess;
  if (method == m::kWarning) {
    auto w = rpc::warning_from_value(params);
    if (!w) return;
    // Repeats of one kind are limited; another kind always gets through.
    const auto* kind = params.find("kind");
    // A warning without a text kind shares the empty key with the others like it, and so shares
    // their limit.
    std::string key = kind && kind->is_string() ? kind->as_string() : std::string();
    pass(method, key, Excess::Drop, [&] { app_.shell().emit(event::kRecorderWarning, ordered_value(*w).value()); });
  } else if (method == m::kGameEvent) {
    auto g = rpc::game_event_from_value(params);
    if (!g) return;
    auto value = ordered_value(*g).value();
    if (!gate) return app_.shell().emit(event::kRecorderGameEvent, value);
    // The callback may run after this call has returned, so it captures the application alone and
    // none of the locals.
    gate->collect(method, std::move(value),
                  [&app = app_](json::Value v) { app.shell().emit(event::kRecorderGameEvent, v); });
  } else if (method == m::kClipSaved || method == m::kSessionSaved) {
    auto info = rpc::clip_info_from_value(params);
    if (!info) return;
    asio::post(strand_, [self = shared_from_this(), info = std::move(*info)]() mutable {
      self->store_clip(std::move(info));
    });
  } else if (method == m::kClipFailed) {
    on_clip_failed(params);
  } else if (method == m::kSessionFailed) {
    on_session_failed(params);
  } else if (method == m::kScreenshotSaved) {
    auto info = rpc::screenshot_info_from_value(params);
    if (!info) return;
    // The id is made once, when the report arrives, and travels with the item into the pending
    // file. Every later attempt therefore inserts the screenshot under the same id.
    asio::post(strand_, [self = shared_from_this(), info = std::move(*info), id = new_id()]() mutable {
      self->store_screenshot(std::move(info), std::move(id));
    });
  }
}

// Checks first, then opens the folders to the pages, then stores. The order matters because
// announce makes the pages reload, and by then they must be allowed to load the clip and its
// picture.
void RecorderHost::store_clip(rpc::ClipInfo info) {
  auto folders = allowed_folders(false);
  if (auto why = recorder_path_refusal(info.path, library::RealFolders(folders))) {
    refused(text::kClipRefused, *why, info.path);
    // A real file the recorder wrote somewhere the user never chose: the
    // user hears of it, as of any clip that did not reach the library.
    if (refusal_worth_telling(*why))
      tell_not_stored(info.path, std::string(i18n::translate(language(), "notify.clipOutsideFolders")));
    return;
  }
  if (info.size_bytes > kMaxRecordedBytes)
    return refused(text::kClipRefused, std::string(text::kRefusedSize) + std::to_string(info.size_bytes) + " bytes",
                   info.path);
  if (info.thumbnail_path) {
    if (auto why = recorder_path_refusal(*info.thumbnail_path, library::RealFolders(allowed_folders(true)))) {
      // The clip itself is sound: it is kept, without the picture.
      refused(text::kThumbnailRefused, *why, *info.thumbnail_path);
      // Cleared before the item is built, so neither the row nor the pending file carries the
      // refused path.
      info.thumbnail_path.reset();
    }
  }
  allow_parent_folder(app_, info.path);
  if (info.thumbnail_path) allow_parent_folder(app_, *info.thumbnail_path);

  PendingItem item;
  // The folder that holds it, which the next run may no longer know of (a
  // clip folder used earlier in this run).
  item.folder = folder_holding(info.path, folders).value_or(clip_folder());
  // Moves `info` away, so the folder above has to be worked out from its path first.
  item.clip = std::move(info);
  store_or_keep(std::move(item));
}

void RecorderHost::store_screenshot(rpc::ScreenshotInfo info, std::string id) {
  auto folders = allowed_folders(false);
  if (auto why = recorder_path_refusal(info.path, library::RealFolders(folders)))
    return refused(text::kScreenshotRefused, *why, info.path);
  allow_parent_folder(app_, info.path);
  PendingItem item;
  item.folder = folder_holding(info.path, folders).value_or(clip_folder());
  item.shot = std::move(info);
  item.shot_id = std::move(id);
  store_or_keep(std::move(item));
}

// Keeps the order of arrival. Anything still waiting after the retry means the library refuses
// items at present, so the new one joins the end without an attempt of its own and reports the
// error that stopped the ones ahead.
void RecorderHost::store_or_keep(PendingItem item) {
  // During shutdown the item goes straight to the file, which costs no wait on the library.
  if (finishing_) return keep_for_next_start(std::move(item));
  // Behind the ones already waiting, never before them.
  retry_before_new();
  if (!pending_.empty()) return keep_for_later(std::move(item), last_error_.value_or(Error("")));
  auto stored = try_store(item);
  if (!stored) {
    last_error_ = stored.error();
    last_refused_ = std::chrono::steady_clock::now();
    return keep_for_later(std::move(item), stored.error());
  }
  // An empty result is a file the library already holds: it was announced when it was first
  // stored, so nothing is shown again.
  if (*stored) announce(**stored, item);
}

// Three outcomes: a clip when the row was inserted, an empty optional when the insert failed but
// the library already holds the path, and the insert's own error otherwise. If the path lookup
// fails as well, the insert's error is still the one returned, so the item is kept.
Result<std::optional<library::Clip>> RecorderHost::try_store(const PendingItem& item) {
  // Lives until the return, so the short limit covers the insert and the path lookup after it.
  db::BusyWait short_wait(kStoreWait);
  auto stored = item.shot ? library::insert_screenshot(*db_, item.shot_id, *item.shot)
                          : library::insert_recorded_clip(*db_, item.clip, rpc::clip_trigger_text(item.clip.trigger));
  if (stored) return std::optional<library::Clip>(std::move(*stored));
  // A file the library already holds (the same item delivered again under
  // another id) is not lost: nothing to keep or to try again.
  if (auto held = library::clip_path_exists(*db_, item.path()); held && *held) return std::optional<library::Clip>();
  return stored.error();
}

void RecorderHost::keep_for_later(PendingItem item, const Error& why) {
  std::string reason = why.to_string();
  std::cerr << (item.shot ? text::kScreenshotNotStored : text::kClipNotStored) << reason << "\n";
  // The path and the type are copied out now, because remember() takes the item over before the
  // user is told.
  std::filesystem::path path = item.path();
  bool clip = !item.shot;
  // On the disk before the user is told it will be added later.
  remember(std::move(item));
  arm_retry();
  if (clip) tell_not_stored(path, reason);
}

void RecorderHost::keep_for_next_start(PendingItem item) {
  std::cerr << text::kKeptForNextStart << item.path().string() << "\n";
  remember(std::move(item));
}

void RecorderHost::remember(PendingItem item) {
  // There is no file until recover() has run; before that an item is held in memory alone. A
  // failed append does not lose the item for this run either: it still joins the queue, and the
  // stale flag has the next retry write the whole queue out.
  if (file_) {
    if (auto kept = file_->append({item}); !kept) {
      std::cerr << text::kPendingNotKept << kept.error().to_string() << "\n";
      file_stale_ = true;
    }
  }
  pending_.push_back(std::move(item));
  // A copy of the queue's length for unstored_count(), which other threads may call while the
  // queue itself belongs to the strand. It is refreshed after each change of the queue.
  pending_count_ = pending_.size();
}

bool RecorderHost::finish(std::chrono::milliseconds limit) {
  // Set before the marker is posted, so items still queued ahead of it take the short way to the
  // file.
  finishing_ = true;
  // Shared with the posted handler, because after a timeout this function returns while the
  // handler may still be waiting to run and set the promise.
  auto done = std::make_shared<std::promise<void>>();
  auto ran = done->get_future();
  // The strand runs in order, so this marker runs once everything posted earlier is done. Calling
  // finish from a pool thread could block the very thread the marker needs.
  after_queued([done] { done->set_value(); });
  return ran.wait_for(limit) == std::future_status::ready;
}

void RecorderHost::tell_not_stored(const std::filesystem::path& file, const std::string& reason) {
  std::string path = library::path_text(file);
  // The reason is the key: a locked library that refuses many clips with the same text counts as
  // one repeated notification, while a different reason has its own allowance.
  pass(event::kLibraryClipNotStored, reason, EventGate::Excess::Drop, [&] {
    std::string title(i18n::translate(language(), "notify.clipNotStored"));
    // The system notification is the fallback when the overlay does not take the notice. With the
    // main window in front neither is shown, and the page event below carries the news.
    if (!show_overlay_toast("failed", title, reason)) notify_system(title, reason);
    json::Value payload = json::Object{{"path", json::Value(path)}, {"reason", json::Value(reason)}};
    app_.shell().emit(event::kLibraryClipNotStored, payload);
  });
}

// Works from the front of the queue until it is empty, an item is refused or the program is
// ending. The file is then rewritten once for the whole round, and the stored items are announced
// last. After a crash between an insert and the rewrite, the item is read back at the next start,
// and try_store recognises its path as already held.
void RecorderHost::retry_pending() {
  // An empty queue may still leave a file to rewrite, for instance after damaged lines or a failed
  // append.
  if (pending_.empty() && !file_stale_) return;
  std::vector<std::pair<library::Clip, PendingItem>> stored;
  bool changed = false;
  // Once the program is ending, what waits stays in the file for the next
  // start.
  while (!pending_.empty() && !finishing_) {
    auto& item = pending_.front();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(item.path(), ec)) {
      // Deleted (or replaced) since: nothing is left to add.
      std::cerr << text::kPendingDropped << item.path().string() << "\n";
      // Destroys what `item` refers to, so the path is logged first.
      pending_.pop_front();
      changed = true;
      continue;
    }
    auto r = try_store(item);
    // One refusal per round: what waits behind it would meet the same fault.
    if (!r) {
      last_error_ = r.error();
      last_refused_ = std::chrono::steady_clock::now();
      break;
    }
    // Announcing waits until the file is written: the item moves to a local list, which outlives
    // its place in the queue. A duplicate is just removed from the queue.
    if (*r) stored.emplace_back(std::move(**r), std::move(item));
    pending_.pop_front();
    changed = true;
  }
  pending_count_ = pending_.size();
  if (file_ && (changed || file_stale_)) {
    if (auto kept = file_->replace({pending_.begin(), pending_.end()}); !kept) {
      std::cerr << text::kPendingNotKept << kept.error().to_string() << "\n";
      file_stale_ = true;
    } else {
      file_stale_ = false;
      if (pending_.empty()) file_->keep_reserve();
    }
  }
  for (const auto& [clip, item] : stored) {
    std::cerr << text::kClipStoredLater << item.path().string() << "\n";
    announce(clip, item);
  }
  // A failed rewrite arms the timer even with nothing waiting, so the file is eventually brought
  // in line.
  if (!pending_.empty() || file_stale_) arm_retry();
}

void RecorderHost::retry_before_new() {
  if (!pending_.empty() && std::chrono::steady_clock::now() - last_refused_ < app_.time_scale().real(kRetryBefore))
    return;
  retry_pending();
}

void RecorderHost::arm_retry() {
  // One timer serves the whole queue, however many items are kept in the meantime.
  if (retry_armed_) return;
  retry_armed_ = true;
  auto timer = std::make_shared<asio::steady_timer>(app_.runtime(), app_.time_scale().real(kRetryEvery));
  // The handler holds the timer, which would otherwise be destroyed, and so cancelled, when this
  // function returns. It holds the host weakly, so a waiting retry does not prolong the host's
  // life.
  timer->async_wait([self = weak_from_this(), timer](const std::error_code& ec) {
    if (ec) return;
    auto host = self.lock();
    if (!host) return;
    asio::post(host->strand_, [host] {
      // Cleared before the retry, so that retry_pending can arm the next timer if something is
      // still refused.
      host->retry_armed_ = false;
      host->retry_pending();
    });
  });
}

void RecorderHost::keep_pending_in(const std::filesystem::path& data_dir) {
  asio::post(strand_, [self = shared_from_this(), data_dir] { self->recover(data_dir); });
}

// Runs once on the strand. It reads the file, drops items whose files no longer pass the path
// check, puts the rest at the front of the queue and tries them straight away.
void RecorderHost::recover(const std::filesystem::path& data_dir) {
  file_.emplace(data_dir);
  auto loaded = file_->load();
  if (!loaded) {
    std::cerr << text::kPendingUnreadable << loaded.error().to_string() << "\n";
    return;
  }
  if (loaded->damaged > 0) {
    std::cerr << text::kPendingDamaged << loaded->damaged << "\n";
    if (loaded->kept_aside) std::cerr << text::kPendingKeptAside << loaded->kept_aside->string() << "\n";
    // Makes the retry below rewrite the file without the damaged lines, even if no item was read.
    file_stale_ = true;
  }
  auto folders = allowed_folders(false);
  std::deque<PendingItem> earlier;
  for (auto& item : loaded->items) {
    // A fresh copy for each item: the folder remembered with one item admits that item alone, not
    // the others in the file.
    auto where = folders;
    where.push_back(item.folder);
    if (auto why = recorder_path_refusal(item.path(), library::RealFolders(where))) {
      // Gone since, or no longer where it was: nothing to add.
      refused(item.shot ? text::kScreenshotRefused : text::kClipRefused, *why, item.path());
      // The dropped item still has its line in the file, so the file has to be rewritten.
      file_stale_ = true;
      continue;
    }
    allow_parent_folder(app_, item.path());
    earlier.push_back(std::move(item));
  }
  // Ahead of anything this run reported already.
  pending_.insert(pending_.begin(), std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
  pending_count_ = pending_.size();
  retry_pending();
  // With an empty file and nothing stale, retry_pending returns before its own call, so the
  // reserve is created here.
  if (pending_.empty()) file_->keep_reserve();
}

// Runs after the row is stored. Screenshots and clips both go through the gate under an empty key,
// so repeats of one method replace each other. An item read back from an earlier run still
// refreshes the pages but shows no notice.
void RecorderHost::announce(const library::Clip& stored, const PendingItem& item) {
  bool notice = !item.recovered;
  if (item.shot) {
    pass(rpc::method::kScreenshotSaved, "", EventGate::Excess::KeepLatest, [this, stored, notice] {
      emit_library_change(app_, reason::kScreenshotSaved, &stored);
      if (!notice) return;
      std::string detail = stored.game_name.value_or("");
      show_overlay_toast("screenshot", std::string(i18n::translate(language(), "notify.screenshotSaved")), detail);
    });
    return;
  }
  const auto& info = item.clip;
  bool session = info.trigger == rpc::ClipTrigger::Session;
  // Only the newest of a burst is announced: the pages reload the list for
  // it, and every clip is stored already.
  pass(session ? rpc::method::kSessionSaved : rpc::method::kClipSaved, "", EventGate::Excess::KeepLatest,
       [this, stored, info, session, notice] {
         emit_library_change(app_, session ? reason::kSessionSaved : reason::kClipSaved, &stored);
         if (!notice) return;
         std::string lang = language();
         std::string detail = duration_text(info.duration_ms);
         if (info.game) {
           std::string name = info.game->id == rpc::kDesktopGameId
                                  ? std::string(i18n::translate(lang, text::kDesktopGameKey))
                                  : info.game->name;
           detail = name + std::string(text::kDetailSeparator) + detail;
         }
         Notice n = notice_for(info.trigger);
         std::string title(i18n::translate(lang, n.title_key));
         if (!show_overlay_toast(n.kind, title, detail)) notify_system(title, detail);
       });
  // After every stored clip, outside the gate: it reads and deletes, and
  // the gate's lock must stay short.
  if (storage_limit) storage_limit(app_, stored.id);
}

// The reason is translated before it is used as the key, so the limit counts the same text the
// user reads.
void RecorderHost::on_clip_failed(const json::Value& params) {
  auto failure = rpc::failure_from_value(params);
  if (!failure) return;
  // The recorder words its reasons itself; the system's common ones among
  // them are said in the user's language as well.
  failure->reason = i18n::explain_system_text(language(), failure->reason);
  pass(rpc::method::kClipFailed, failure->reason, EventGate::Excess::Drop, [&] {
    show_overlay_toast("failed", std::string(i18n::translate(language(), "notify.clipFailed")), failure->reason);
    app_.shell().emit(event::kRecorderClipFailed, ordered_value(*failure).value());
  });
}

void RecorderHost::on_session_failed(const json::Value& params) {
  auto failure = rpc::failure_from_value(params);
  if (!failure) return;
  failure->reason = i18n::explain_system_text(language(), failure->reason);
  pass(rpc::method::kSessionFailed, failure->reason, EventGate::Excess::Drop, [&] {
    notify_system(std::string(i18n::translate(language(), "notify.sessionFailed")), failure->reason);
    app_.shell().emit(event::kRecorderSessionFailed, ordered_value(*failure).value());
  });
}

// Folds the recorder's state into the settings, then passes the status on to the pages and the
// tray whether or not it carried a state.
void RecorderHost::publish_status(const RecorderStatusView& status) {
  if (status.state) {
    const std::string& state = *status.state;
    if (state == "idle" || state == "recording" || state == "paused") {
      // "idle" counts as enabled, since the recorder is ready to record; "paused" alone turns the
      // setting off. Any other state leaves the setting as it is.
      bool wanted = state != "paused";
      std::optional<settings::AppSettings> changed;
      {
        std::unique_lock lock(settings_->lock);
        if (settings_->value.recorder.recording_enabled != wanted) {
          settings_->value.recorder.recording_enabled = wanted;
          // Stored under the lock, so an older copy never overwrites newer
          // settings; without waiting for another program's lock on the
          // library, since the recorder's next notifications wait for this.
          // A failure is dropped: the value in force is right, and the next
          // store of the settings writes it.
          db::BusyWait no_wait(std::chrono::milliseconds(0));
          (void)store_settings(*db_, settings_->value);
          // Copied under the lock and announced after its release, so that listeners can read the
          // settings themselves.
          changed = settings::clone_settings(settings_->value);
        }
      }
      if (changed) announce_settings(app_, *changed);
    }
    // A status from a lost connection leaves the flag alone, so the last known manual session is
    // still there to hand to the link. A session the recorder started automatically stores false.
    if (status.connected) manual_session_->store(status.has_session && !status.session_auto);
  }
  app_.shell().emit(event::kRecorderStatus, status.json);
  app_.desktop().refresh_tray(status);
}

std::shared_ptr<EventGate> make_recorder_gate(const asio::any_io_executor& executor) {
  // Each limit is the number let through at once and then the rate per second, so 0.5 is one every
  // two seconds. The first applies to each key, the second to a kind as a whole.
  auto gate = EventGate::make(executor, EventGate::Limit{10, 0.5}, EventGate::Limit{100, 20});
  gate->set_limit(kStatusKind, EventGate::Limit{1, 4});
  gate->set_limit(rpc::method::kGameEvent, EventGate::Limit{20, 10});
  return gate;
}

settings::RecorderSettings RecorderHost::recorder_settings() const {
  std::shared_lock lock(settings_->lock);
  return settings::clone_recorder_settings(settings_->value.recorder);
}

bool RecorderHost::manual_session_active() const { return manual_session_->load(); }

// Returns false when the overlay is off, the main window is in front or the desktop declines,
// which callers with a fallback take as the cue for notify_system.
bool RecorderHost::show_overlay_toast(std::string_view kind, std::string title, std::string detail) {
  OverlayNotice notice;
  {
    std::shared_lock lock(settings_->lock);
    if (!settings_->value.overlay) return false;
    notice.corner = settings_->value.overlay_corner;
    notice.accent = std::string(settings::accent_color(settings_->value.accent));
  }
  if (app_.shell().main_window_active()) return false;
  notice.kind = std::string(kind);
  notice.title = std::move(title);
  notice.detail = std::move(detail);
  return app_.desktop().show_overlay(notice);
}

// Repeats the window check of the overlay, because its callers arrive here without knowing why the
// overlay was not shown.
void RecorderHost::notify_system(std::string title, std::string body) {
  {
    std::shared_lock lock(settings_->lock);
    if (!settings_->value.notifications) return;
  }
  if (app_.shell().main_window_active()) return;
  app_.shell().notify(std::move(title), std::move(body));
}

}  // namespace talvo::app
