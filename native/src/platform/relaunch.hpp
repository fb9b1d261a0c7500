#pragma once
// Starting this program again, as after a failed update installation.

#include <string>
#include <vector>

#include "util/error.hpp"

namespace talvo::platform {

// Starts the running executable (/proc/self/exe) again, detached, with the
// given arguments (without the program name). The caller must have released
// the single-instance lock first, or the new instance hands itself over to
// this one and ends; it then leaves its own event loop.
Result<void> start_this_program_again(const std::vector<std::string>& args);

}  // namespace talvo::platform
