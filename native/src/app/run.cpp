#include "app/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>

#include "app/application.hpp"
#include "app/client_link.hpp"
#include "app/desktop_integration.hpp"
#include "app/dispatch.hpp"
#include "app/library_maintenance.hpp"
#include "app/lifecycle.hpp"
#include "app/setup.hpp"
#include "app/startup_failure.hpp"
#include "app/shell_services.hpp"
#include "app/texts.hpp"
#include "async/runtime.hpp"
#include "editor/commands.hpp"
#include "editor/export_files.hpp"
#include "editor/share_copies.hpp"
#include "editor/work_files.hpp"
#include "i18n/translate.hpp"
#include "platform/folders.hpp"
#include "recorder/launch.hpp"
#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/single_instance.hpp"
#include "shell/window.hpp"

namespace talvo::app {
namespace {

// Replaces this process with a new start of the program (after an update).
void restart_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
  std::cerr << "actualizaciones: no se pudo reiniciar: " << std::strerror(errno) << "\n";
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);

  std::optional<shell::SingleInstance> instance;
  if (auto socket = shell::instance_socket_path(shell::kIdentifier)) {
    auto claim = shell::claim_single_instance(*socket, args, std::filesystem::current_path().string());
    if (claim && !*claim) return 0;  // the running instance took over
    if (claim) instance = std::move(*claim);
  }

  shell::AppOptions shell_options;
  // WebKitWebDriver starts the program with this flag to drive its pages
  // (the end-to-end tests and the benchmark script).
  shell_options.automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  auto created = shell::App::create(std::move(shell_options));
  if (!created) {
    std::cerr << text::kStartFailed << ": " << created.error().to_string() << "\n";
    return 1;
  }
  shell::App& shell_app = **created;

  auto runtime = std::make_unique<async::Runtime>(4);
  asio::thread_pool blocking(2);
  DesktopShell shell_services(shell_app);
  NoDesktop no_desktop;
  Application app(shell_services, no_desktop, runtime->executor(), blocking.get_executor());
  DesktopIntegration desktop(app, shell_app);
  app.set_desktop(desktop);
  CommandBodies bodies = default_bodies();
  desktop.add_commands(bodies);
  auto editor_state = std::make_shared<editor::EditorState>();
  shell_app.manage(editor_state);
  editor::add_editor_commands(bodies, editor_state, editor::make_shell_editor_desktop(shell_app));

  shell_app.set_command_handler(
      [&app, &bodies](shell::Invoke call, shell::Responder reply) {
        return handle_invoke(app, bodies, std::move(call), std::move(reply));
      });
  shell_app.set_close_handler([&app](shell::Window& w) { return on_window_event(app, w.label()); });
  shell_app.on_exit_requested([&app] { on_run_event(app); });
  // The page streams exports and share copies; when its process ends, what
  // it was writing can never be finished, so its work files go at once.
  shell_app.on_page_ended([&app, editor_state](std::string_view label) {
    auto state = app.try_state();
    if (label == shell::kMainWindow.label && state) {
      editor::abort_all_exports(*editor_state, state->data_dir / editor::kShareFolderName);
    }
  });
  // What the main window says in its page's place when it stops bringing
  // back a page that keeps ending, in the user's language of the moment.
  shell_app.set_page_stopped_texts([&app] {
    auto state = app.try_state();
    std::string language = state ? state->current_settings().language : "es";
    return shell::PageStoppedTexts{std::string(i18n::translate(language, "window.pageStopped")),
                                   std::string(i18n::translate(language, "window.pageRetry"))};
  });
  if (instance) {
    instance->watch([&app](std::vector<std::string> a, std::string cwd) { on_second_instance(app, a, cwd); });
  }

  SetupOptions options;
  options.args = args;
  options.start_recorder = [executor = runtime->executor()](std::shared_ptr<RecorderHost> host) {
    return start_client_link(executor, recorder::recorder_exe_path(), std::move(host));
  };
  options.storage_limit = apply_storage_limit;
  options.housekeeping = [editor_state](Application& a) {
    // Work files a quit or a crash left: off the start's path, like the rest.
    if (auto state = a.try_state()) {
      auto settings = state->current_settings();
      editor::remove_left_work_files(*editor_state, editor::export_folder(settings.recorder.clip_folder),
                                     state->data_dir / editor::kShareFolderName);
    }
    run_library_housekeeping(a);
  };
  options.housekeeping_limit = std::chrono::seconds(20);
  options.after_first_page = [&shell_app](std::function<void()> fn) { shell_app.after_first_page(std::move(fn)); };
  shell_app.on_ready([&app, options] {
    if (auto r = setup(app, options); !r) {
      std::cerr << r.error().to_string() << "\n";
      // The user sees it too, with where the database is; the program ends
      // when that page is closed.
      auto data = platform::data_folder(shell::kIdentifier);
      show_startup_failure(app.shell(), r.error(), data ? std::optional(*data) : std::nullopt);
    }
  });

  int code = shell_app.run();
  // An export or share copy cut short by the quit can never be finished.
  if (auto state = app.try_state()) editor::abort_all_exports(*editor_state, state->data_dir / editor::kShareFolderName);
  // The recorder gets its orderly shutdown (its 3 s of grace at most); then no
  // task may run while `app` and the link's handles go away before the runtime.
  stop_recorder_link(app, std::chrono::milliseconds(3500));
  // Then whatever it reported last reaches the library or the file of clips
  // kept for the next start, before the pool that does it stops.
  finish_recorder_host(app, std::chrono::seconds(5));
  runtime->context().stop();
  blocking.stop();
  blocking.join();
  if (desktop.restart_requested()) {
    // The new instance must find the single-instance socket free.
    instance.reset();
    restart_program(args);
  }
  return code;
}

}  // namespace talvo::app
