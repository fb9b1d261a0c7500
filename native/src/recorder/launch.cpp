/*
 * Builds what a session needs to start the recorder: the program's path, a fresh pipe name and
 * token, and the argument list.
 */
#include "recorder/launch.hpp"

#include <cstdlib>
#include <system_error>

#include "util/random.hpp"

namespace talvo::recorder {

std::filesystem::path recorder_exe_path_from(const char* variable, const std::filesystem::path& self) {
  if (variable) return std::filesystem::path(variable);
  if (self.empty() || !self.has_parent_path()) return std::filesystem::path(kRecorderFileName);
  // For example, /opt/app/main gives the recorder's file name inside /opt/app.
  return self.parent_path() / kRecorderFileName;
}

std::filesystem::path recorder_exe_path() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path stands for unknown, which selects the bare file name unless the variable is set.
  if (ec) self.clear();
  return recorder_exe_path_from(std::getenv(std::string(kRecorderPathVariable).c_str()), self);
}

// random_hex counts bytes, and each makes two digits: 8 gives 16.
std::string make_pipe_name() { return std::string(kPipeNamePrefix) + random_hex(8); }

std::string make_token() { return random_hex(16); }

std::vector<std::string> recorder_arguments(std::string_view pipe_name, std::string_view token) {
  return {"--pipe", std::string(pipe_name), "--token", std::string(token)};
}

}  // namespace talvo::recorder
