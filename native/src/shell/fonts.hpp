#pragma once
// The pages' font stacks begin with Windows faces ("Segoe UI Variable Text",
// "Segoe UI Variable Display", "Segoe UI"). Where none of them is installed,
// as is the rule on this platform, the engine looks each of them up again for
// every size and weight the page uses before it reaches the system face the
// stacks fall back to: a tenth of a second or more of the first paint. There
// the windows get a stylesheet of ours that starts the stacks at that system
// face, so the pages look exactly as they would have.

#include <string_view>

namespace talvo::shell {

// Any thread. Whether any of the Windows faces of the stacks is installed.
bool windows_faces_installed();

// The stylesheet given to the windows when none is.
inline constexpr std::string_view kSystemFaceStyle =
    ":root{--font:system-ui,sans-serif!important;--font-display:system-ui,sans-serif!important}";

}  // namespace talvo::shell
