/*
 * Returns the header's version constant through an ordinary function call.
 */
#include "util/version.hpp"

namespace talvo {
std::string_view app_version() { return kAppVersion; }
}  // namespace talvo
