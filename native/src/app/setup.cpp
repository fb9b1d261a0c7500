#include "app/setup.hpp"

#include <algorithm>
#include <future>
#include <iostream>
#include <system_error>

#include <asio/post.hpp>

#include "app/application.hpp"
#include "app/library_commands.hpp"
#include "app/recorder_host.hpp"
#include "app/startup_failure.hpp"
#include "app/state.hpp"
#include "app/texts.hpp"
#include "db/database.hpp"
#include "editor/media_kind.hpp"
#include "library/clip_edits.hpp"
#include "platform/folders.hpp"
#include "settings/normalize.hpp"
#include "shell/config.hpp"
#include "util/paths.hpp"

namespace talvo::app {
namespace {

bool entry_exists(const std::filesystem::path& p) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(p, ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

settings::AppSettings read_settings(const std::optional<std::string>& text) {
  if (!text) return settings::default_settings();
  auto parsed = settings::parse_settings(*text);
  return parsed ? std::move(*parsed) : settings::default_settings();
}

}  // namespace

void retain_library_folders(std::vector<std::filesystem::path>& folders,
                            const std::vector<std::filesystem::path>& clip_folders) {
  std::vector<std::string> keys;
  std::erase_if(folders, [&](const std::filesystem::path& folder) {
    if (entry_exists(folder)) return false;
    if (keys.empty())
      for (const auto& c : clip_folders) keys.push_back(paths::order_key(c.native()));
    auto folder_key = paths::order_key(folder.native());
    return std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return k.starts_with(folder_key); });
  });
}

std::vector<std::filesystem::path> library_folders_to_open(const settings::AppSettings& s,
                                                           const std::filesystem::path& data_dir) {
  std::vector<std::filesystem::path> folders{s.recorder.clip_folder, data_dir / "thumbnails"};
  folders.insert(folders.end(), s.library_folders.begin(), s.library_folders.end());
  return folders;
}

void allow_files_outside(ShellServices& shell, const std::vector<std::filesystem::path>& folders,
                         const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> folder_keys;
  for (const auto& f : folders) folder_keys.push_back(paths::order_key(f.native()));
  // A file elsewhere (the clip folder of an earlier setting) is let through on
  // its own, and only a video or a picture: its whole folder is not the
  // library's to open, and a row an older program took from the recorder
  // could name any file at all.
  for (const auto& file : files) {
    auto key = paths::order_key(file.native());
    bool covered = std::any_of(folder_keys.begin(), folder_keys.end(),
                               [&](const std::string& f) { return key.starts_with(f); });
    if (!covered && editor::media_kind(file)) shell.allow_file(file);
  }
}

bool launched_at_startup(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == text::kAutostartArg) return true;
  return false;
}

Result<void> setup(Application& app, const SetupOptions& options) {
  std::filesystem::path data_dir;
  if (options.data_dir) {
    data_dir = *options.data_dir;
  } else {
    auto resolved = platform::data_folder(shell::kIdentifier);
    if (!resolved) return std::move(resolved).error();
    data_dir = *resolved;
  }

  auto db = db::open_database(data_dir / "talvo.db");
  if (!db) return std::move(db).error();

  auto stored = db::get_setting(**db, settings::kSettingsKey);
  if (!stored) return std::move(stored).error();
  auto s = read_settings(*stored);
  std::size_t folders_before = s.library_folders.size();
  s = settings::normalize_settings(std::move(s));

  // The library's clip and thumbnail files: every row is read, so the
  // reading runs on the blocking pool while the window is built. The folders
  // the pages may open are allowed here at once; the files that lie outside
  // them follow when the reading is done, and until then the file scope is
  // held so that a page's request for one of them waits instead of failing.
  auto folders = library_folders_to_open(s, data_dir);
  auto files = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
  std::shared_future<std::vector<std::filesystem::path>> read = files->get_future().share();
  asio::post(app.blocking(),
             [db = *db, files, read, folders, &shell = app.shell(), hold = app.shell().hold_file_scope()] {
               auto listed = library::clip_file_paths(*db);
               files->set_value(listed ? std::move(*listed) : std::vector<std::filesystem::path>{});
               allow_files_outside(shell, folders, read.get());
             });
  // Only a library folder that is gone needs the files (does it still hold
  // clips?): then, and only then, start-up waits for them.
  bool all_there = std::all_of(s.library_folders.begin(), s.library_folders.end(), entry_exists);
  if (!all_there) retain_library_folders(s.library_folders, read.get());
  if (s.library_folders.size() != folders_before) (void)store_settings(**db, s);

  std::error_code ec;
  std::filesystem::create_directories(s.recorder.clip_folder, ec);
  if (ec) std::cerr << text::kClipFolderLine << s.recorder.clip_folder.string() << ": " << ec.message() << "\n";

  for (const auto& f : library_folders_to_open(s, data_dir)) app.shell().allow_directory(f);

  auto state = std::make_shared<AppState>();
  state->data_dir = data_dir;
  state->db = *db;
  state->settings = std::make_shared<SharedSettings>(std::move(s));
  state->manual_session = std::make_shared<std::atomic<bool>>(false);
  state->apply_lock = std::make_shared<async::Semaphore>();
  auto host = std::make_shared<RecorderHost>(app, state->db, state->settings, state->manual_session);
  host->storage_limit = options.storage_limit;
  host->gate = make_recorder_gate(app.runtime());
  // Before the recorder can report anything: what an earlier run could not
  // store goes first, off this thread.
  host->keep_pending_in(data_dir);
  // Managed before the link starts: its first callbacks may reach the tray and
  // the overlay, which read the state. Nothing reads `recorder` until set-up
  // has returned.
  state->recorder_host = host;
  app.manage(state);
  state->recorder = options.start_recorder(host);

  bool show = !launched_at_startup(options.args) && !state->current_settings().start_minimized;
  if (auto window = app.shell().build_main_window(show); !window) return std::move(window).error();
  // The page asks for the whole library's list once its scripts have run: the
  // memory that list is written into is made ready meanwhile, on the strand
  // the list runs on, so that list finds it and never races it.
  asio::post(app.serial(), [&app] { ready_first_list(*app.state()->db); });

  // The rest waits until the page has asked for its document, one step at a
  // time, so that the first paint waits for none of it. A tray that cannot be
  // built is a failed start-up still (its page replaces the main window's),
  // and the steps after it do not run.
  auto later = options.after_first_page ? options.after_first_page : [](std::function<void()> fn) { fn(); };
  auto failed = std::make_shared<bool>(false);
  auto step = [&later, failed](std::function<void()> fn) {
    later([failed, fn = std::move(fn)] {
      if (!*failed) fn();
    });
  };
  step([&app, failed] {
    if (auto tray = app.desktop().build_tray(); !tray) {
      *failed = true;
      std::cerr << tray.error().to_string() << "\n";
      show_startup_failure(app.shell(), tray.error(), app.state()->data_dir);
      return;
    }
    // The recorder may have reported while there was no tray to show it.
    app.desktop().refresh_tray(app.state()->recorder->status());
  });
  step([&app] {
    bool launch = app.state()->current_settings().launch_at_startup;
    if (auto r = app.shell().set_launch_at_startup(launch); !r) {
      std::cerr << text::kStartWithLoginLine << (launch ? "true" : "false") << ": " << r.error().to_string() << "\n";
    }
  });
  step([&app] { app.desktop().start_update_tasks(); });
  if (options.housekeeping) {
    step([&app, housekeeping = options.housekeeping, limit = options.housekeeping_limit] {
      auto gate = app.state()->first_list;
      if (limit) gate->open_after(app.runtime(), *limit);
      gate->then([&app, housekeeping] { asio::post(app.blocking(), [&app, housekeeping] { housekeeping(app); }); });
    });
  }
  return ok();
}

}  // namespace talvo::app
