/*
 * Shows GTK's native file chooser and reports the choice through a callback. open sets the chooser
 * up, ties a heap record to its response signal and returns at once; on_response later collects
 * the paths, frees chooser and record, and calls back. All of it relies on GTK's main loop running
 * on the calling thread.
 */
#include "platform/dialogs.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <string>

namespace talvo::platform {
namespace {

// GTK patterns match letter case exactly; extensions on disk come in any case
// ("CLIP.MP4"), so each letter becomes a bracket of both cases.
std::string case_blind_pattern(const std::string& ext) {
  // "mp4" becomes *.[mM][pP]4. The character tests need an unsigned value, as a negative char is
  // outside their range.
  std::string out = "*.";
  for (char c : ext) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}


// Carries what on_response needs from open, which has returned by then; on_response deletes it.
struct Pending {
  GtkFileChooserNative* dialog;
  DialogDone done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::vector<std::string>> chosen;
  // Any other response, such as cancel or closing the window, leaves the result empty.
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    // The caller owns both the list and each name in it, so the names are freed one by one and the
    // list after them.
    for (GSList* it = files; it; it = it->next) {
      paths.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    chosen = std::move(paths);
  }
  // The callback is moved out and everything else released before it runs, so it may open another
  // picker.
  DialogDone done = std::move(pending->done);
  g_object_unref(pending->dialog);
  delete pending;
  done(std::move(chosen));
}

class GtkDialogs final : public Dialogs {
 public:
  void open(const OpenDialogOptions& options, void* parent, DialogDone done) override {
    auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // The reference returned here belongs to the caller and keeps the chooser alive until
    // on_response drops it.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.empty() ? nullptr : options.title.c_str(), parent ? GTK_WINDOW(parent) : nullptr, action,
        nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    if (options.default_path) {
      // A folder is opened as the starting place; anything else is taken as a file to preselect.
      if (g_file_test(options.default_path->c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
      else
        gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
    }
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_blind_pattern(ext).c_str());
      // The chooser takes over the filter's floating reference, so no unref follows.
      gtk_file_chooser_add_filter(chooser, filter);
    }
    auto* pending = new Pending{dialog, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }
};

}  // namespace

std::unique_ptr<Dialogs> make_system_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace talvo::platform
