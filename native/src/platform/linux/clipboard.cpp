/*
 * Turns paths into the two texts file managers expect and offers them on the GTK clipboard.
 * copy_files_to_clipboard makes the paths absolute and passes them to a Clipboard; the GTK one
 * renders both texts at once and gives them to GTK, which calls back for one of them at each
 * paste. The texts therefore live on the heap until GTK says that the clipboard has changed hands.
 */
#include "platform/clipboard.hpp"

#include <gtk/gtk.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvo::platform {

Result<std::filesystem::path> absolute_path(std::string_view path, const std::filesystem::path& cwd) {
  if (path.empty()) return Error("cannot make an empty path absolute");
  std::filesystem::path p{std::string(path)};
  if (p.is_relative()) p = cwd / p;
  // With cwd /home/u/a, "../b/./c/" becomes /home/u/b/c/ here and /home/u/b/c after the next step.
  // The root alone has no relative part and keeps its slash.
  p = p.lexically_normal();
  // lexically_normal keeps a trailing separator as an empty last element.
  if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  return p;
}

std::string file_uri(const std::filesystem::path& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Bytes are taken unsigned so that those above 127 give table indexes from 0 to 15: a space
  // becomes %20 and a UTF-8 "é" becomes %C3%A9.
  for (unsigned char c : absolute.native()) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string gnome_copied_files_payload(const std::vector<std::filesystem::path>& absolute) {
  // The newline goes before each URI, so the text ends without one, unlike the URI list.
  std::string out = "copy";
  for (const auto& p : absolute) out += "\n" + file_uri(p);
  return out;
}

std::string uri_list_payload(const std::vector<std::filesystem::path>& absolute) {
  std::string out;
  for (const auto& p : absolute) out += file_uri(p) + "\r\n";
  return out;
}

Result<void> copy_files_to_clipboard(Clipboard& clipboard, const std::vector<std::string>& paths) {
  if (paths.empty()) return Error("no hay archivos que copiar");
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return Error(ec.message());
  std::vector<std::filesystem::path> absolute;
  absolute.reserve(paths.size());
  // Every path is converted before the clipboard is touched, so one bad path leaves the old
  // content in place.
  for (const auto& p : paths) {
    auto abs = absolute_path(p, cwd);
    if (!abs) return abs.error();
    absolute.push_back(std::move(*abs));
  }
  return clipboard.set_files(absolute);
}

namespace {

struct Payloads {
  std::string gnome;
  std::string uris;
};

enum Target : guint { kGnome = 1, kUris = 2 };

// GTK runs this when a program asks for the content; info is the number given to the target in the
// table of set_files. The 8 is the width of one unit in bits.
void on_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* p = static_cast<Payloads*>(data);
  const std::string& text = info == kGnome ? p->gnome : p->uris;
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
}

void on_clear(GtkClipboard*, gpointer data) { delete static_cast<Payloads*>(data); }

class GtkFileClipboard final : public Clipboard {
 public:
  Result<void> set_files(const std::vector<std::filesystem::path>& absolute) override {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!cb) return Error("no se pudo abrir el portapapeles");
    auto* payloads = new Payloads{gnome_copied_files_payload(absolute), uri_list_payload(absolute)};
    // GTK's entries take null-terminated pointers, which a string_view does not promise; these
    // copies must outlive both calls that use the table.
    const std::string gnome(kGnomeCopiedFilesTarget), uris(kUriListTarget);
    GtkTargetEntry targets[] = {
        {const_cast<gchar*>(gnome.c_str()), 0, kGnome},
        {const_cast<gchar*>(uris.c_str()), 0, kUris},
    };
    // The payload lives until another owner takes the clipboard (on_clear).
    if (!gtk_clipboard_set_with_data(cb, targets, G_N_ELEMENTS(targets), on_get, on_clear, payloads)) {
      // GTK ignores the callbacks when the call fails, so on_clear will not free this.
      delete payloads;
      return Error("no se pudo abrir el portapapeles");
    }
    // Lets a clipboard manager keep the content after this program ends.
    gtk_clipboard_set_can_store(cb, targets, G_N_ELEMENTS(targets));
    return ok();
  }
};

}  // namespace

std::unique_ptr<Clipboard> make_system_clipboard() { return std::make_unique<GtkFileClipboard>(); }

}  // namespace talvo::platform
