/*
 * Serves the editor's desktop requests through the shell application: absolute paths enter its
 * file scope, and file dialogs are posted to it as tasks. The object keeps only a reference, so
 * the application must outlive it.
 */
#include "editor/desktop.hpp"

#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/window.hpp"

namespace talvo::editor {
namespace {

class ShellEditorDesktop final : public EditorDesktop {
 public:
  explicit ShellEditorDesktop(shell::App& app) : app_(app) {}

  void allow_file(const std::filesystem::path& file) override {
    if (file.is_absolute()) (void)app_.file_scope().allow_file(file);
  }

  void pick_files(platform::OpenDialogOptions options, platform::DialogDone done) override {
    app_.post([this, options = std::move(options), done = std::move(done)]() mutable {
      // Looked up when the task runs, so a missing main window gives a dialog without a parent.
      shell::Window* main = app_.window(shell::kMainWindow.label);
      app_.dialogs().open(options, main ? main->gtk_window() : nullptr, std::move(done));
    });
  }

 private:
  shell::App& app_;
};

}  // namespace

std::shared_ptr<EditorDesktop> make_shell_editor_desktop(shell::App& app) {
  return std::make_shared<ShellEditorDesktop>(app);
}

}  // namespace talvo::editor
