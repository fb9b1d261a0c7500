/*
 * Resolves the /proc/self/exe link to the running program's path and passes it with the arguments
 * to start_detached, whose result it returns.
 */
#include "platform/relaunch.hpp"

#include <filesystem>

#include "platform/installer.hpp"

namespace talvo::platform {

Result<void> start_this_program_again(const std::vector<std::string>& args) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error("no se encontró el programa: " + ec.message());
  return start_detached(exe, args);
}

}  // namespace talvo::platform
