#pragma once
// The pages' font stacks begin with Windows faces ("Segoe UI Variable Text",
// "Segoe UI Variable Display", "Segoe UI"). Where none of them is installed,
// as is the rule on this platform, the engine looks each of them up again for
// every size and weight the page uses before it reaches the system face the
// stacks fall back to: a tenth of a second or more of the first paint. There
// the windows get a stylesheet of ours that starts the stacks at that system
// face, so the pages look exactly as they would have.
//
// The system face is named by its family rather than as `system-ui`: the
// engine resolves `system-ui` anew for every size and weight (about 7 ms
// each, measured on WebKitGTK 2.50 here, against 1-3 ms for a named family),
// and the library's first frame alone uses some twenty of them.

#include <string>

namespace talvo::shell {

// Any thread. Whether any of the Windows faces of the stacks is installed.
bool windows_faces_installed();

// The stylesheet given to the windows when none is. `system_font` is the
// desktop's interface font as GTK gives it ("Cantarell 11"); its families
// lead the stacks, then `system-ui` for a name the engine cannot find. Null
// or empty, the stacks start at `system-ui`.
std::string system_face_style(const char* system_font);

}  // namespace talvo::shell
