/*
 * Works out per-user folders from the environment, with fixed fallbacks. XDG variables count only
 * when they hold an absolute path. Only the socket folder's fallback under /tmp is created and
 * checked here.
 */
#include "platform/folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace talvo::platform {
namespace {

// An empty variable counts as unset.
const char* env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

Result<std::filesystem::path> home_folder() {
  const char* home = env_nonempty("HOME");
  if (!home) return Error("HOME no está definido");
  return std::filesystem::path(home);
}

Result<std::filesystem::path> data_folder(std::string_view identifier) {
  // A slash would let the identifier name more than one folder level.
  if (identifier.empty() || identifier.find('/') != std::string_view::npos)
    return Error("identificador de aplicación no válido");
  // XDG says a relative value must be ignored.
  if (const char* xdg = env_nonempty("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / std::string(identifier);
  auto home = home_folder();
  if (!home) return home.error();
  return *home / ".local" / "share" / std::string(identifier);
}

Result<std::filesystem::path> runtime_folder() {
  if (const char* xdg = env_nonempty("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg);
  std::filesystem::path dir = "/tmp/talvo-" + std::to_string(::getuid());
  // An existing folder is accepted at this point, from an earlier run for example; the checks
  // below decide whether it may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Error(std::strerror(errno)).context("no se pudo crear " + dir.string());
  struct stat st {};
  // lstat: a link planted by someone else must not redirect our sockets.
  if (::lstat(dir.c_str(), &st) != 0) return Error(std::strerror(errno)).context(dir.string());
  // 077 masks the group's and others' permission bits: mode 0700 leaves 0 and passes, while 0750
  // leaves 050 and is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return Error("la carpeta " + dir.string() + " no es privada");
  return dir;
}

}  // namespace talvo::platform
