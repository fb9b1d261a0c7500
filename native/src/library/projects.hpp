#pragma once
// Editor projects as rows of the projects table, and the registry of media
// files the user picked for the editor (editor_media). The project data is
// kept as text and never looked into here.
//
// Thread rules: any thread; every statement takes the database lock for
// itself, so no transaction joins a read with the write that follows it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/database.hpp"
#include "protocol/json/record.hpp"
#include "protocol/json/value.hpp"
#include "util/error.hpp"

namespace talvo::library {

// One row without its data: what the project list shows.
struct ProjectSummary {
  std::string id;
  std::string name;
  int64_t created_at = 0;
  int64_t updated_at = 0;  // last save or rename
  uint64_t duration_ms = 0;
  std::optional<std::filesystem::path> thumbnail_path;
  friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};

// A whole project as the editor opens it: the summary's fields, then the data.
struct Project {
  std::string id;
  std::string name;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  uint64_t duration_ms = 0;
  std::optional<std::filesystem::path> thumbnail_path;
  json::Value data;
};

// What the editor hands in to create or save a project. The length and the
// card's picture may be left out (0 and none), at the end of the array form too.
struct ProjectInput {
  std::string name;
  json::Value data;
  uint64_t duration_ms = 0;
  std::optional<std::filesystem::path> thumbnail_path;
};

// A row as stored: its summary and the data text.
struct StoredProject {
  ProjectSummary summary;
  std::string data;
};

// Every project, the most recently changed first.
Result<std::vector<ProjectSummary>> list_project_rows(db::Database& db);
// None when no row has the id.
Result<std::optional<StoredProject>> load_project(db::Database& db, std::string_view id);
Result<void> insert_project(db::Database& db, const ProjectSummary& summary, std::string_view data);
// Gives the number of rows changed (0 when the project is gone).
Result<int64_t> update_project(db::Database& db, const ProjectSummary& summary, std::string_view data);
Result<int64_t> update_project_name(db::Database& db, std::string_view id, std::string_view name,
                                    int64_t updated_at);
Result<void> delete_project_row(db::Database& db, std::string_view id);

// Registers a file picked for the editor (its canonical path as text); the
// first time a path was added is kept.
Result<void> add_editor_media(db::Database& db, std::string_view path, int64_t added_at);
// True when the path was registered by add_editor_media.
Result<bool> editor_media_known(db::Database& db, std::string_view path);

// The project as the editor opens it; the data text parsed.
Result<Project> project_from_stored(StoredProject stored);

}  // namespace talvo::library

namespace talvo::json {

template <>
struct RecordSpec<library::ProjectSummary> {
  using P = library::ProjectSummary;
  static constexpr std::string_view name = "ProjectSummary";
  static constexpr auto fields = std::make_tuple(
      field("id", &P::id), field("name", &P::name), field("createdAt", &P::created_at),
      field("updatedAt", &P::updated_at), field("durationMs", &P::duration_ms),
      field("thumbnailPath", &P::thumbnail_path));
};

template <>
struct RecordSpec<library::Project> {
  using P = library::Project;
  static constexpr std::string_view name = "Project";
  static constexpr auto fields = std::make_tuple(
      field("id", &P::id), field("name", &P::name), field("createdAt", &P::created_at),
      field("updatedAt", &P::updated_at), field("durationMs", &P::duration_ms),
      field("thumbnailPath", &P::thumbnail_path), field("data", &P::data));
};

template <>
struct RecordSpec<library::ProjectInput> {
  using P = library::ProjectInput;
  static constexpr std::string_view name = "ProjectInput";
  static constexpr auto fields =
      std::make_tuple(field("name", &P::name), field("data", &P::data), field_or_default("durationMs", &P::duration_ms),
                      field_or_default("thumbnailPath", &P::thumbnail_path));
};

}  // namespace talvo::json
