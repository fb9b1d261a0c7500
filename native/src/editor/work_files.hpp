#pragma once
// Work files that a quit or a crash left behind: the ".mp4.part" files of
// exports in the export folder and the ".part" files of share copies in the
// share folder's key folders. Nothing can finish them any more (their
// sessions lived in the process that ended), so the next start deletes them,
// and a key folder that holds nothing else goes with its work file.
//
// Thread rules: blocking file work, for the blocking pool. Safe while the
// page is already exporting: a work file of an open session is never
// touched.

#include <cstddef>
#include <filesystem>

#include "editor/editor_state.hpp"

namespace talvo::editor {

// Deletes the left-over work files of both folders; how many went. A folder
// that is missing or cannot be listed is passed over.
std::size_t remove_left_work_files(EditorState& state, const std::filesystem::path& export_folder,
                                   const std::filesystem::path& share_root);

}  // namespace talvo::editor
