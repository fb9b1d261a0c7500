#pragma once
// The editor's command bodies on the core's command surface: project opening,
// media handles and the picker, export and share files.

#include <memory>

#include "app/dispatch.hpp"
#include "editor/desktop.hpp"
#include "editor/editor_state.hpp"

namespace talvo::editor {

// Adds the bodies (and the ExportMeta reader) to `bodies`. Both handles are
// kept by the bodies for the life of the program.
void add_editor_commands(app::CommandBodies& bodies, std::shared_ptr<EditorState> state,
                         std::shared_ptr<EditorDesktop> desktop);

}  // namespace talvo::editor
