#pragma once
// Native file and folder pickers.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  bool directory = false;  // pick folders instead of files
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

// The chosen paths, or none when the user cancelled.
using DialogDone = std::function<void(std::optional<std::vector<std::string>>)>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows the picker modal to `parent` (a GtkWindow*, may be null) and calls
  // `done` once on the main thread. Main thread only.
  virtual void open(const OpenDialogOptions& options, void* parent, DialogDone done) = 0;
};

std::unique_ptr<Dialogs> make_system_dialogs();

}  // namespace talvo::platform
