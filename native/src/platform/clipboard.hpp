#pragma once
// Putting files on the clipboard the way the file manager does on "copy", so a
// paste in a file manager or chat program copies the files themselves.
//
// The desktop's form of a file list is two targets offered together:
// "x-special/gnome-copied-files" ("copy", then one file URI a line) and
// "text/uri-list" (one URI a line, CRLF-ended). The payload builders are pure;
// the system clipboard is reached through Clipboard.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace talvo::platform {

inline constexpr std::string_view kGnomeCopiedFilesTarget = "x-special/gnome-copied-files";
inline constexpr std::string_view kUriListTarget = "text/uri-list";

// A path made absolute against `cwd` with "." and ".." resolved by text alone
// (links are not followed and the file need not exist).
Result<std::filesystem::path> absolute_path(std::string_view path, const std::filesystem::path& cwd);

// "file://" plus the path, every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& absolute);

std::string gnome_copied_files_payload(const std::vector<std::filesystem::path>& absolute);
std::string uri_list_payload(const std::vector<std::filesystem::path>& absolute);

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with the file list (absolute paths, in order).
  virtual Result<void> set_files(const std::vector<std::filesystem::path>& absolute) = 0;
};

// The desktop clipboard. Main thread only (it is GTK's).
std::unique_ptr<Clipboard> make_system_clipboard();

// Checks and absolutises `paths` (relative ones against the current folder),
// then hands them to the clipboard. Paths need not exist. Errors:
// "no hay archivos que copiar" for an empty list (the clipboard is untouched),
// "cannot make an empty path absolute" for an empty path.
Result<void> copy_files_to_clipboard(Clipboard& clipboard, const std::vector<std::string>& paths);

}  // namespace talvo::platform
