/*
 * Carries out the project commands on top of the row functions, with the database, the language
 * for messages and the clock all taken from the context. Names are validated and project data
 * turned into text before the write, so rejected input leaves the stored rows as they were.
 * Reading and writing are separate calls, so the commands that update a row also check how many
 * rows changed.
 */
#include "library/project_commands.hpp"

#include <algorithm>
#include <chrono>

#include "editor/localized.hpp"
#include "editor/project_data.hpp"
#include "editor/project_name.hpp"
#include "util/id.hpp"

namespace talvo::library {

namespace {

Error project_missing(const ProjectContext& ctx) {
  return Error(editor::localized_message(ctx.language, "error.projectMissing"));
}

// load_project with no row turned into the missing-project text.
Result<StoredProject> load_existing(const ProjectContext& ctx, std::string_view id) {
  // Two layers: the outer one is a failed query, the inner one a query that worked but found no
  // row.
  auto stored = load_project(ctx.db, id);
  if (!stored) return std::move(stored).error();
  if (!*stored) return project_missing(ctx);
  return std::move(**stored);
}

}  // namespace

int64_t unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives 0 instead of a negative time.
  return std::max<int64_t>(ms, 0);
}

Result<std::vector<ProjectSummary>> list_projects(const ProjectContext& ctx) { return list_project_rows(ctx.db); }

Result<ProjectSummary> create_project(const ProjectContext& ctx, const ProjectInput& project) {
  int64_t now = ctx.now_ms();
  std::string id = new_id();
  auto name = editor::validate_project_name(project.name, ctx.language);
  if (!name) return std::move(name).error();
  // One clock reading serves both times, so a new project starts with equal creation and update
  // times.
  ProjectSummary summary{id, std::move(*name), now, now, project.duration_ms, project.thumbnail_path};
  auto data = editor::project_data_json(project.data, ctx.language);
  if (!data) return std::move(data).error();
  if (auto r = insert_project(ctx.db, summary, *data); !r) return std::move(r).error();
  return summary;
}

Result<ProjectSummary> save_project(const ProjectContext& ctx, std::string_view id, const ProjectInput& project) {
  auto stored = load_existing(ctx, id);
  if (!stored) return std::move(stored).error();
  auto name = editor::validate_project_name(project.name, ctx.language);
  if (!name) return std::move(name).error();
  // The update time never moves back when the clock does: with 5000 stored and a clock at 3000, it
  // stays 5000.
  int64_t updated = std::max(ctx.now_ms(), stored->summary.updated_at);
  // Id and creation time are kept; name, duration and thumbnail path are replaced by the input,
  // even where the input has no thumbnail.
  ProjectSummary summary{std::string(id), std::move(*name), stored->summary.created_at, updated,
                         project.duration_ms, project.thumbnail_path};
  auto data = editor::project_data_json(project.data, ctx.language);
  if (!data) return std::move(data).error();
  auto changed = update_project(ctx.db, summary, *data);
  if (!changed) return std::move(changed).error();
  // Deleted between the read and the update.
  if (*changed == 0) return project_missing(ctx);
  return summary;
}

Result<void> rename_project(const ProjectContext& ctx, std::string_view id, std::string_view name) {
  auto clean = editor::validate_project_name(name, ctx.language);
  if (!clean) return std::move(clean).error();
  // No load first: a count of zero changed rows is what reveals an unknown id.
  auto changed = update_project_name(ctx.db, id, *clean, ctx.now_ms());
  if (!changed) return std::move(changed).error();
  if (*changed == 0) return project_missing(ctx);
  return ok();
}

Result<ProjectSummary> duplicate_project(const ProjectContext& ctx, std::string_view id, std::string_view name) {
  auto source = load_existing(ctx, id);
  if (!source) return std::move(source).error();
  int64_t now = ctx.now_ms();
  std::string copy_id = new_id();
  auto clean = editor::validate_project_name(name, ctx.language);
  if (!clean) return std::move(clean).error();
  ProjectSummary copy{std::move(copy_id), std::move(*clean), now, now, source->summary.duration_ms,
                      source->summary.thumbnail_path};
  // The stored data text is reused as it is, without another conversion, and the copy names the
  // same thumbnail path as its source.
  if (auto r = insert_project(ctx.db, copy, source->data); !r) return std::move(r).error();
  return copy;
}

Result<void> delete_project(const ProjectContext& ctx, std::string_view id) {
  // Unlike save and rename, this adds no missing-project check of its own; the row function's
  // result is passed on.
  return delete_project_row(ctx.db, id);
}

}  // namespace talvo::library
