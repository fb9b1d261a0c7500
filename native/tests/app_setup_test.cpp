/*
 * Runs app::setup on a database in a temporary folder, with fakes for the window, the desktop and
 * the recorder, and checks what start-up leaves behind. A test first prepares rows, a settings
 * text or a fake's error, then starts, and reads the outcome from the application's state and from
 * what the fakes recorded. Work handed to the thread pool may end after set-up returns, so checks
 * on it first join the pool or wait for the file scope to settle. The last test takes the folder
 * filter on its own.
 */
#include "app_support.hpp"

#include <asio/io_context.hpp>

#include "app/setup.hpp"
#include "library/clip_rows.hpp"

namespace app = talvo::app;
namespace json = talvo::json;
namespace library = talvo::library;
namespace settings = talvo::settings;

namespace {

// The start-up routine on a temporary data folder with fake services.
class Setup : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the pool, declared before the shell and the
  // application, would outlive them. Joining here ends its tasks while what they refer to still
  // exists.
  void TearDown() override { pool.join(); }

  // The name before `::` is looked up among namespaces and types, so `app::setup` means the
  // namespace although the argument `app` is the member.
  talvo::Result<void> start(std::vector<std::string> args = {"talvo-dedor"}) {
    return app::setup(app, options(std::move(args)));
  }
  // The callbacks capture `this` and write into the fixture, so they must not run after it is
  // gone. Without `defer` the hook for later steps stays unset, and tests then find those steps
  // done as soon as set-up returns.
  app::SetupOptions options(std::vector<std::string> args = {"talvo-dedor"}) {
    app::SetupOptions options;
    options.args = std::move(args);
    options.data_dir = data;
    options.start_recorder = [this](std::shared_ptr<app::RecorderHost> host) {
      this->host = host;
      return recorder;
    };
    options.housekeeping = [this](app::Application&) { housekept = true; };
    if (defer) options.after_first_page = [this](std::function<void()> fn) { deferred.push_back(std::move(fn)); };
    return options;
  }

  // Stores a settings text before the program starts.
  void store(std::string_view text) {
    // This connection is local and ends with the helper, before the program opens the same
    // database. A failed ASSERT leaves just this helper; the test itself goes on.
    auto db = talvo::db::open_database(data / "talvo.db");
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(talvo::db::set_setting(**db, "app", text).ok());
  }
  // Adds a row and makes no file, so a test can name clips in folders that do not exist.
  void add_clip(std::string id, std::filesystem::path path) {
    auto db = talvo::db::open_database(data / "talvo.db");
    ASSERT_TRUE(db.ok());
    library::Clip c;
    c.id = std::move(id);
    c.kind = "clip";
    c.path = std::move(path);
    c.trigger = "hotkey";
    ASSERT_TRUE(library::insert_clip(**db, c).ok());
  }
  // Reads through the application's own connection, so it needs a set-up that has already created
  // the state. A read that fails gives nullopt too, like a key never stored.
  std::optional<std::string> stored() {
    auto v = talvo::db::get_setting(*app.state()->db, "app");
    return v ? *v : std::nullopt;
  }
  // Default settings apart from the two folder values and `minimized`, which is read here: a test
  // must set it before calling this.
  std::string settings_text(std::vector<std::filesystem::path> folders, std::filesystem::path clip_folder) {
    auto s = settings::default_settings();
    s.library_folders = std::move(folders);
    s.recorder.clip_folder = std::move(clip_folder);
    s.start_minimized = minimized;
    return json::to_text(s).value();
  }

  // Order matters from here on: `data` is built from `temp`, and `app` from the shell, the desktop
  // and the pool. Declared first, the folder is also destroyed last, after the application using
  // its database.
  talvo::libtest::TempFolder temp;
  std::filesystem::path data = temp / "data";
  asio::thread_pool pool{2};
  talvo::apptest::FakeShell shell;
  talvo::apptest::FakeDesktop desktop;
  std::shared_ptr<talvo::apptest::FakeRecorder> recorder = std::make_shared<talvo::apptest::FakeRecorder>();
  app::Application app{shell, desktop, pool.get_executor(), pool.get_executor()};
  std::shared_ptr<app::RecorderHost> host;
  // Atomic because housekeeping sets it on a pool thread while the test's thread may read it.
  std::atomic<bool> housekept{false};
  bool minimized = false;
  // When set, the steps start-up leaves for later wait in `deferred`.
  bool defer = false;
  std::vector<std::function<void()>> deferred;
};

}  // namespace

TEST_F(Setup, FirstStartCreatesTheLibraryAndUsesDefaultsWithoutStoringThem) {
  // No page asks for a list here: housekeeping runs at its time limit.
  auto o = options();
  o.housekeeping_limit = std::chrono::milliseconds(1);
  ASSERT_TRUE(app::setup(app, o).ok());
  EXPECT_TRUE(std::filesystem::exists(data / "talvo.db"));
  EXPECT_FALSE(stored().has_value());
  auto s = app.state()->current_settings();
  EXPECT_EQ(s.language, "es");
  EXPECT_TRUE(std::filesystem::is_directory(s.recorder.clip_folder));
  // The order is part of the check: the clip folder is opened first, the thumbnails second.
  EXPECT_EQ(shell.allowed.at(0), s.recorder.clip_folder);
  EXPECT_EQ(shell.allowed.at(1), data / "thumbnails");
  EXPECT_NE(host, nullptr);
  EXPECT_EQ(shell.autostart_calls, std::vector<bool>{true});
  EXPECT_TRUE(shell.window_built);
  EXPECT_TRUE(shell.window_shown_at_start);
  EXPECT_EQ(desktop.update_tasks.load(), 1);
  // Returns when the pool has run out of work, so the flag read next is final.
  pool.join();
  EXPECT_TRUE(housekept.load());
}

TEST_F(Setup, UnreadableSettingsGiveDefaultsAndStayStored) {
  // Text that cannot be parsed must survive the start: the defaults hold in memory and are not
  // written over it.
  store("{not json");
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(app.state()->current_settings().language, "es");
  EXPECT_EQ(stored(), "{not json");
}

TEST_F(Setup, VanishedFoldersWithoutClipsAreDroppedAndTheSettingsWrittenBack) {
  auto kept = temp / "kept";
  std::filesystem::create_directories(kept);
  auto gone_with_clips = temp / "gone-with-clips";
  // Neither this folder nor "gone" exists on disk. The clip two levels below is what keeps this
  // one in the list.
  add_clip("a", gone_with_clips / "sub" / "a.mp4");
  store(settings_text({kept, temp / "gone", gone_with_clips}, temp / "clips"));
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(app.state()->current_settings().library_folders,
            (std::vector<std::filesystem::path>{kept, gone_with_clips}));
  // The closing quote belongs to the search: a plain "/gone" would also match "/gone-with-clips",
  // which is rightly still stored.
  EXPECT_EQ(stored().value().find("/gone\""), std::string::npos);
  EXPECT_NE(std::find(shell.allowed.begin(), shell.allowed.end(), gone_with_clips), shell.allowed.end());
  ASSERT_TRUE(shell.wait_scope_settled());
  EXPECT_TRUE(shell.allowed_files.empty()) << "the clip lies in a library folder already open";
}

TEST_F(Setup, OnlyTheClipThumbnailAndLibraryFoldersAreOpenedClipsElsewhereOneByOne) {
  // A clip of an earlier clip folder, and a row an older program stored from
  // the recorder's word: their files are let through, never their folders.
  auto library_folder = temp / "imports";
  std::filesystem::create_directories(library_folder);
  // Of the four rows, "old" lies in no open folder and is a video, so its file is let through.
  // "bad" is neither video nor picture, while "imp" and "rec" are covered by folders already open,
  // "rec" through a subfolder.
  add_clip("old", temp / "old clips" / "a.mp4");
  add_clip("bad", "/etc/hostname");
  add_clip("imp", library_folder / "b.mp4");
  add_clip("rec", temp / "clips" / "Game" / "c.mp4");
  store(settings_text({library_folder}, temp / "clips"));
  ASSERT_TRUE(start().ok());
  // Comparing the whole list also shows that the folder of the "old" clip was not opened.
  EXPECT_EQ(shell.allowed,
            (std::vector<std::filesystem::path>{temp / "clips", data / "thumbnails", library_folder}));
  ASSERT_TRUE(shell.wait_scope_settled());
  EXPECT_EQ(shell.allowed_files, (std::vector<std::filesystem::path>{temp / "old clips" / "a.mp4"}))
      << "only a video or a picture is let through on its own";
}

// Reading every row of a large library must not delay the window: the
// library's folders are open when set-up returns, its files elsewhere follow
// from the blocking pool, and the file scope is held until they have.
TEST_F(Setup, TheWindowWaitsForNoReadingOfTheLibrarysFiles) {
  add_clip("old", temp / "old clips" / "a.mp4");
  add_clip("rec", temp / "clips" / "c.mp4");
  store(settings_text({}, temp / "clips"));
  asio::io_context held;  // the blocking pool, not running yet
  // Just the blocking executor is replaced. What set-up posts there stays queued until
  // `held.run()`, which makes the state between the two observable.
  app::Application app2{shell, desktop, pool.get_executor(), held.get_executor()};
  ASSERT_TRUE(app::setup(app2, options()).ok());
  EXPECT_TRUE(shell.window_built);
  EXPECT_EQ(shell.allowed, (std::vector<std::filesystem::path>{temp / "clips", data / "thumbnails"}));
  EXPECT_TRUE(shell.allowed_files.empty());
  EXPECT_EQ(shell.scope_holds, 1);
  held.run();
  EXPECT_EQ(shell.scope_holds, 0);
  EXPECT_EQ(shell.allowed_files, (std::vector<std::filesystem::path>{temp / "old clips" / "a.mp4"}));
}

TEST_F(Setup, UncreatableClipFolderIsReportedAndStartUpGoesOn) {
  // A regular file stands where a parent folder would be needed, so creating "clips" below it must
  // fail.
  temp.write("file");
  auto folder = temp / "file" / "clips";
  store(settings_text({}, folder));
  testing::internal::CaptureStderr();
  auto r = start();
  auto err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok());
  // `rfind` with position 0 matches at the start alone, so this is a prefix test; the system's
  // reason that follows may vary.
  EXPECT_EQ(err.rfind("carpeta de clips " + folder.string() + ": ", 0), 0u) << err;
  EXPECT_EQ(shell.allowed.at(0), folder);
}

TEST_F(Setup, StartWithLoginFailureIsOneLineAndStartUpGoesOn) {
  shell.autostart_error = "sin permiso";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(start().ok());
  // The whole captured text is compared, so a second line would fail the test. "true" is the
  // wanted state, taken from the defaults as nothing was stored.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "inicio con Windows: no se pudo cambiar a true: sin permiso\n");
}

TEST_F(Setup, WindowStaysHiddenForAutostartOrStartMinimized) {
  ASSERT_TRUE(start({"talvo-dedor", "--autostart"}).ok());
  EXPECT_TRUE(shell.window_built);
  EXPECT_FALSE(shell.window_shown_at_start);
  EXPECT_TRUE(app::launched_at_startup({"--autostart"}));
  // The argument has to match exactly: another case or an added value does not count.
  EXPECT_FALSE(app::launched_at_startup({"talvo-dedor", "--Autostart", "--autostart=1"}));
}

TEST_F(Setup, StartMinimizedKeepsTheWindowHidden) {
  minimized = true;
  store(settings_text({}, temp / "clips"));
  ASSERT_TRUE(start().ok());
  EXPECT_FALSE(shell.window_shown_at_start);
}

TEST_F(Setup, TheFirstPaintWaitsForNoneOfTheLaterSteps) {
  defer = true;
  ASSERT_TRUE(start().ok());
  // What the page needs is in place when set-up returns: the window (shown),
  // the state its commands read and the running recorder link.
  EXPECT_TRUE(shell.window_built);
  EXPECT_TRUE(shell.window_shown_at_start);
  ASSERT_NE(app.try_state(), nullptr);
  EXPECT_NE(host, nullptr);
  EXPECT_TRUE(shell.autostart_calls.empty());
  EXPECT_EQ(desktop.update_tasks.load(), 0);
  EXPECT_EQ(desktop.tray_refreshes.load(), 0);
  // ASSERT rather than EXPECT, since the steps are called by index below.
  ASSERT_EQ(deferred.size(), 4u);

  // Then, one step at a time: the tray (showing the recorder's status of the
  // moment), the start-with-login entry, the update tasks, housekeeping.
  deferred[0]();
  EXPECT_EQ(desktop.tray_refreshes.load(), 1);
  EXPECT_TRUE(shell.autostart_calls.empty());
  deferred[1]();
  EXPECT_EQ(shell.autostart_calls, std::vector<bool>{true});
  deferred[2]();
  EXPECT_EQ(desktop.update_tasks.load(), 1);
  EXPECT_FALSE(housekept.load());
  // Housekeeping then waits for the page's first list, whose reads it would
  // otherwise hold up under the library's lock.
  deferred[3]();
  EXPECT_FALSE(housekept.load());
  // Opening the gate releases housekeeping, which runs on the pool; hence the join before the flag
  // is read.
  app.state()->first_list->open();
  pool.join();
  EXPECT_TRUE(housekept.load());
  EXPECT_TRUE(shell.failure_pages.empty());
}

TEST_F(Setup, TrayFailureIsAFailedStartUpAndStopsTheLaterSteps) {
  // The tray is the first of the later steps. By then the window exists, so set-up still returns
  // ok and the error is shown as a page in it.
  desktop.tray_error = "sin bandeja";
  testing::internal::CaptureStderr();
  auto r = start();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sin bandeja\n");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(shell.failure_pages.size(), 1u);
  EXPECT_NE(shell.failure_pages[0].find("sin bandeja"), std::string::npos);
  EXPECT_NE(shell.failure_pages[0].find((data / "talvo.db").string()), std::string::npos);
  EXPECT_TRUE(shell.autostart_calls.empty());
  EXPECT_EQ(desktop.update_tasks.load(), 0);
  // Without the join a false flag could just mean that housekeeping had not run yet.
  pool.join();
  EXPECT_FALSE(housekept.load());
}

TEST_F(Setup, WindowFailureEndsStartUp) {
  // With no window there is nowhere to show a page, so here the error comes back from set-up
  // itself.
  shell.window_error = "sin ventana";
  auto r = start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "sin ventana");
  EXPECT_TRUE(shell.autostart_calls.empty());
}

TEST(RetainLibraryFolders, KeepsExistingFoldersAndThoseHoldingClips) {
  talvo::libtest::TempFolder temp;
  std::filesystem::create_directories(temp / "a");
  std::vector<std::filesystem::path> folders{temp / "a", temp / "b", temp / "c", temp / "cd"};
  // "a" exists and "c" holds a clip, so both stay. "b" has neither, and "cde" merely begins with
  // the letters of "cd" without lying inside it, so "cd" goes too.
  app::retain_library_folders(folders, {temp / "c" / "x", temp / "cde"});
  EXPECT_EQ(folders, (std::vector<std::filesystem::path>{temp / "a", temp / "c"}));
}
