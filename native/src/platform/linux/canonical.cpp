/*
 * Resolves a path through realpath, which allocates the result with malloc, hence the free
 * deleter; a missing element makes it an error.
 */
#include "platform/canonical.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace talvo::platform {

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> out(::realpath(path.c_str(), nullptr), &std::free);
  if (!out) return Error(std::strerror(errno)).context(path.string());
  return std::filesystem::path(out.get());
}

}  // namespace talvo::platform
