#pragma once
// The bodies of the six project commands. Each gives its result or an error
// whose text goes to the page unchanged: a database error's own text, or the
// text of "error.projectName", "error.projectTooBig" or "error.projectMissing"
// in the user's language. Nothing is stored when a step before the write fails.
//
// Thread rules: any thread (the command handlers' own).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "library/projects.hpp"
#include "util/error.hpp"

namespace talvo::library {

// The present in Unix milliseconds from the system clock; 0 before 1970.
int64_t unix_millis_now();

// What the bodies need of the application: the database, the language of the
// current settings for their error texts, and the clock.
struct ProjectContext {
  db::Database& db;
  std::string language;
  std::function<int64_t()> now_ms = unix_millis_now;
};

Result<std::vector<ProjectSummary>> list_projects(const ProjectContext& ctx);
Result<ProjectSummary> create_project(const ProjectContext& ctx, const ProjectInput& project);
// updatedAt never goes back: a clock set back keeps the stored, later time.
Result<ProjectSummary> save_project(const ProjectContext& ctx, std::string_view id, const ProjectInput& project);
// Writes the present as updatedAt, whatever was stored.
Result<void> rename_project(const ProjectContext& ctx, std::string_view id, std::string_view name);
// A copy under a new id and name; the data text is copied byte for byte.
Result<ProjectSummary> duplicate_project(const ProjectContext& ctx, std::string_view id, std::string_view name);
// Deleting an id that does not exist succeeds.
Result<void> delete_project(const ProjectContext& ctx, std::string_view id);

}  // namespace talvo::library
