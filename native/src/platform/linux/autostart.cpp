/*
 * Builds the desktop's login-start entry for the running program and puts it in place or takes it
 * away. set_start_with_login drives the rest: it finds the entry's path and, when enabling, asks
 * the kernel which executable is running, renders the entry's text and swaps it in through a
 * temporary file. No state is kept, so the file in the autostart folder is the only record of the
 * setting.
 */
#include "platform/autostart.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/folders.hpp"

namespace talvo::platform {
namespace {

// One argument of an Exec line: double-quoted with the four reserved
// characters escaped, "%" doubled (field codes), then backslashes doubled
// again because the whole value is an escaped string.
std::string exec_arg(std::string_view arg) {
  // With a$b the first pass gives "a\$b" and the second "a\\$b", both with their outer quotes; one
  // backslash in the argument ends as four. A percent sign only doubles, as the second pass
  // touches nothing but backslashes.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

Result<std::filesystem::path> autostart_entry_path(std::string_view identifier) {
  std::filesystem::path base;
  // A relative XDG_CONFIG_HOME is ignored like an unset one, and the home folder is needed only
  // then.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    auto home = home_folder();
    if (!home) return home.error();
    base = *home / ".config";
  }
  return base / "autostart" / (std::string(identifier) + ".desktop");
}

std::string autostart_entry_text(std::string_view name, const std::filesystem::path& exe, std::string_view arg) {
  std::string text = "[Desktop Entry]\nType=Application\nName=";
  // A newline would end the Name line and let the rest be read as another key.
  for (char c : name) text += (c == '\n' ? ' ' : c);
  text += "\nExec=" + exec_arg(exe.native());
  if (!arg.empty()) text += " " + exec_arg(arg);
  text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

Result<std::filesystem::path> current_exe() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error(ec.message()).context("/proc/self/exe");
  return p;
}

Result<void> set_start_with_login(std::string_view identifier, std::string_view name, bool enabled,
                                  std::string_view arg) {
  auto path = autostart_entry_path(identifier);
  if (!path) return path.error();
  std::error_code ec;
  // Disabling comes before the executable is looked up and the folder made, as it needs neither;
  // an entry that is already gone is no error.
  if (!enabled) {
    std::filesystem::remove(*path, ec);
    return ok();
  }
  auto exe = current_exe();
  if (!exe) return exe.error();
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return Error(ec.message()).context(path->parent_path().string());
  // The new text goes to a neighbour first, so the rename stays within one folder and no
  // half-written entry ever has the real name.
  auto tmp = *path;
  tmp += ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << autostart_entry_text(name, *exe, arg);
    // Closing flushes the buffer, so the check after it also sees a failure of the last write.
    out.close();
    if (!out) return Error("no se pudo escribir").context(tmp.string());
  }
  std::filesystem::rename(tmp, *path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return Error("no se pudo escribir").context(path->string());
  }
  return ok();
}

}  // namespace talvo::platform
