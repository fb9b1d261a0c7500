#pragma once
// What the editor asks of the desktop shell beyond the core's services: a
// single file added to the pages' local-file scope, and the native picker for
// media files. The program uses the shell's (make_shell_editor_desktop);
// tests give their own.

#include <filesystem>
#include <memory>

#include "platform/dialogs.hpp"

namespace talvo::shell {
class App;
}

namespace talvo::editor {

class EditorDesktop {
 public:
  virtual ~EditorDesktop() = default;
  // Any thread. Exactly that file, not its folder; a failure is dropped.
  virtual void allow_file(const std::filesystem::path& file) = 0;
  // Any thread. Shows a picker modal to the main window when it exists and
  // calls `done` once with the choice (none when cancelled). When the answer
  // can never come, `done` is destroyed without being called.
  virtual void pick_files(platform::OpenDialogOptions options, platform::DialogDone done) = 0;
};

// The shell's scope and dialogs; the picker is shown on the main thread.
std::shared_ptr<EditorDesktop> make_shell_editor_desktop(shell::App& app);

}  // namespace talvo::editor
