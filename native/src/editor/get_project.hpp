#pragma once
// Opening a project: the stored row with its data parsed, and the pages'
// local-file scope opened for every media file of the project that the
// editor may open, so its thumbnails and previews load by URL.
//
// Thread rules: main thread (a command body); blocking on the database and
// on path resolution.

#include <string_view>

#include "editor/desktop.hpp"
#include "library/projects.hpp"
#include "util/error.hpp"

namespace talvo::app {
class Application;
}

namespace talvo::editor {

// The project with `id`. Fails with the database's text, the text of
// "error.projectMissing", or the JSON reader's text for stored data that
// does not parse. Scope additions last for the rest of the process.
Result<library::Project> get_project(app::Application& app, EditorDesktop& desktop, std::string_view id);

}  // namespace talvo::editor
