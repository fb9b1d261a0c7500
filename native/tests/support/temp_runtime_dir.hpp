#pragma once
// A private temporary folder used as $XDG_RUNTIME_DIR for the duration of a
// test, so pipes are created only there. Removed with everything in it.

#include <filesystem>
#include <optional>
#include <string>

namespace talvo::test {

class TempRuntimeDir {
 public:
  TempRuntimeDir();
  ~TempRuntimeDir();
  TempRuntimeDir(const TempRuntimeDir&) = delete;
  TempRuntimeDir& operator=(const TempRuntimeDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

}  // namespace talvo::test
