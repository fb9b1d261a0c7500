#include "editor/get_project.hpp"

#include "app/application.hpp"
#include "app/state.hpp"
#include "editor/localized.hpp"
#include "library/media_allowed.hpp"

namespace talvo::editor {
namespace {

// Paths of the project's media list that the editor may open, each with its
// final form. Entries without a text path and refused paths are passed over.
void allow_project_media(app::AppState& state, EditorDesktop& desktop, const json::Value& data) {
  if (!data.is_object()) return;
  const json::Value* media = data.find("media");
  if (!media || !media->is_array()) return;
  auto settings = state.current_settings();
  for (const json::Value& item : media->as_array()) {
    if (!item.is_object()) continue;
    const json::Value* path = item.find("path");
    if (!path || !path->is_string()) continue;
    std::filesystem::path written(path->as_string());
    auto canonical = library::media_allowed(*state.db, settings, written);
    if (!canonical) continue;
    desktop.allow_file(written);
    desktop.allow_file(*canonical);
  }
}

}  // namespace

Result<library::Project> get_project(app::Application& app, EditorDesktop& desktop, std::string_view id) {
  auto state = app.state();
  auto stored = library::load_project(*state->db, id);
  if (!stored) return Error(stored.error().to_string());
  if (!*stored) return Error(localized_message(state->language(), "error.projectMissing"));
  auto project = library::project_from_stored(std::move(**stored));
  if (!project) return Error(project.error().to_string());
  allow_project_media(*state, desktop, project->data);
  return project;
}

}  // namespace talvo::editor
