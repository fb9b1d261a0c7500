/*
 * Points XDG_RUNTIME_DIR at a fresh folder and puts the old state back at the end. The variable
 * belongs to the whole process, so overlapping objects must be destroyed in reverse order.
 */
#include "temp_runtime_dir.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

namespace talvo::test {

TempRuntimeDir::TempRuntimeDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so `tmpl` must be a writable string.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
  // Copied before setenv, which may invalidate the pointer getenv returned.
  if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
  ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
}

TempRuntimeDir::~TempRuntimeDir() {
  if (previous_) ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  // With an error_code, a failed removal doesn't throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace talvo::test
