/*
 * Moves projects between table rows and structs, and keeps the register of picked media. Each
 * database function locks, prepares one statement from sql.hpp, binds its numbered parameters and
 * runs it, handing back the first error it meets. Rows come back through read_summary, so the list
 * and a single load treat the columns alike. The data text is parsed in project_from_stored alone,
 * which touches no database.
 */
#include "library/projects.hpp"

#include <algorithm>

#include "library/path_text.hpp"
#include "library/sql.hpp"
#include "protocol/json/reader.hpp"

namespace talvo::library {

namespace {

// Columns are looked up by name, so their order in the SELECT is free, but a query whose rows come
// here must select all six. The first column that cannot be read ends the whole row with its
// error.
Result<ProjectSummary> read_summary(const db::Row& row) {
  ProjectSummary p;
  auto id = row.text("id");
  if (!id) return std::move(id).error();
  auto name = row.text("name");
  if (!name) return std::move(name).error();
  auto created = row.int64("created_at");
  if (!created) return std::move(created).error();
  auto updated = row.int64("updated_at");
  if (!updated) return std::move(updated).error();
  auto duration = row.int64("duration_ms");
  if (!duration) return std::move(duration).error();
  auto thumb = row.optional_text("thumbnail_path");
  if (!thumb) return std::move(thumb).error();
  p.id = std::move(*id);
  p.name = std::move(*name);
  p.created_at = *created;
  p.updated_at = *updated;
  // A negative stored length reads as 0. Without the clamp the cast to unsigned would turn -1 into
  // 18446744073709551615.
  p.duration_ms = static_cast<uint64_t>(std::max<int64_t>(*duration, 0));
  if (*thumb) p.thumbnail_path = std::filesystem::path(std::move(**thumb));
  return p;
}

std::optional<std::string> thumbnail_text(const ProjectSummary& p) {
  if (!p.thumbnail_path) return std::nullopt;
  return path_text(*p.thumbnail_path);
}

// The duration column is signed; a duration past its range is kept at its top.
int64_t duration_column(uint64_t ms) {
  // Compared while still unsigned: 9223372036854775808 is stored as 9223372036854775807, where a
  // bare cast would give a negative number that read_summary then reads as 0.
  return static_cast<int64_t>(std::min<uint64_t>(ms, static_cast<uint64_t>(INT64_MAX)));
}

}  // namespace

Result<std::vector<ProjectSummary>> list_project_rows(db::Database& db) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kListProjects);
  if (!stmt) return std::move(stmt).error();
  std::vector<ProjectSummary> out;
  // One unreadable row fails the whole list; the rows gathered before it are dropped, so a caller
  // never takes a partial list for a full one.
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::move(has_row).error();
    if (!*has_row) return out;
    auto p = read_summary(stmt->row());
    if (!p) return std::move(p).error();
    out.push_back(std::move(*p));
  }
}

Result<std::optional<StoredProject>> load_project(db::Database& db, std::string_view id) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kLoadProject);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, id); !r) return std::move(r).error();
  auto has_row = stmt->step();
  if (!has_row) return std::move(has_row).error();
  // A missing id is a success holding nothing, so callers can tell a project that is gone from a
  // database that failed.
  if (!*has_row) return std::optional<StoredProject>{};
  auto row = stmt->row();
  auto summary = read_summary(row);
  if (!summary) return std::move(summary).error();
  auto data = row.text("data");
  if (!data) return std::move(data).error();
  return std::optional<StoredProject>(StoredProject{std::move(*summary), std::move(*data)});
}

Result<void> insert_project(db::Database& db, const ProjectSummary& p, std::string_view data) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kInsertProject);
  if (!stmt) return std::move(stmt).error();
  Result<void> r;
  // Binds only while r is still good: after a failure the remaining calls do nothing, and r keeps
  // the first error for the check before the run.
  auto bind = [&](auto&&... args) {
    if (r) r = stmt->bind(std::forward<decltype(args)>(args)...);
  };
  bind(1, std::string_view(p.id));
  bind(2, std::string_view(p.name));
  bind(3, p.created_at);
  bind(4, p.updated_at);
  bind(5, duration_column(p.duration_ms));
  bind(6, thumbnail_text(p));
  bind(7, data);
  if (!r) return r;
  return stmt->run();
}

Result<int64_t> update_project(db::Database& db, const ProjectSummary& p, std::string_view data) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kSaveProject);
  if (!stmt) return std::move(stmt).error();
  Result<void> r;
  auto bind = [&](auto&&... args) {
    if (r) r = stmt->bind(std::forward<decltype(args)>(args)...);
  };
  // The numbers follow kSaveProject, not kInsertProject: created_at is left out because a save
  // keeps it, so updated_at is 3 here and 4 there, and the later ones shift likewise.
  bind(1, std::string_view(p.id));
  bind(2, std::string_view(p.name));
  bind(3, p.updated_at);
  bind(4, duration_column(p.duration_ms));
  bind(5, thumbnail_text(p));
  bind(6, data);
  if (!r) return std::move(r).error();
  if (auto done = stmt->run(); !done) return std::move(done).error();
  // Read before the lock is released. An id that matches no row is no error at this level; the
  // caller has to look at the count.
  return stmt->changes();
}

// Touches the name and the time only, so a rename needs neither the data text nor a load of the
// project first.
Result<int64_t> update_project_name(db::Database& db, std::string_view id, std::string_view name,
                                    int64_t updated_at) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kRenameProject);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, id); !r) return std::move(r).error();
  if (auto r = stmt->bind(2, name); !r) return std::move(r).error();
  if (auto r = stmt->bind(3, updated_at); !r) return std::move(r).error();
  if (auto r = stmt->run(); !r) return std::move(r).error();
  return stmt->changes();
}

Result<void> delete_project_row(db::Database& db, std::string_view id) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kDeleteProject);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, id); !r) return r;
  return stmt->run();
}

// A path already registered is also a success: added at 100 and again at 200, it keeps 100.
Result<void> add_editor_media(db::Database& db, std::string_view path, int64_t added_at) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kAddEditorMedia);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, path); !r) return r;
  if (auto r = stmt->bind(2, added_at); !r) return r;
  return stmt->run();
}

// Compares the path as text and resolves nothing, so the caller must pass the same canonical form
// that was registered.
Result<bool> editor_media_known(db::Database& db, std::string_view path) {
  auto lock = db.lock();
  auto stmt = lock.prepare(sql::kCountEditorMedia);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, path); !r) return std::move(r).error();
  auto has_row = stmt->step();
  if (!has_row) return std::move(has_row).error();
  if (!*has_row) return false;
  // Read by position, as the COUNT(*) column is given no name in the statement.
  auto n = stmt->row().int64(0);
  if (!n) return std::move(n).error();
  return *n > 0;
}

// Takes the stored project by value so that its strings can be moved out. Text that does not parse
// gives the parser's error and no project.
Result<Project> project_from_stored(StoredProject stored) {
  auto data = json::parse(stored.data);
  if (!data) return std::move(data).error();
  auto& s = stored.summary;
  // The values must stand in the field order of Project. created_at and updated_at share a type,
  // so swapping them would still compile.
  return Project{std::move(s.id),  std::move(s.name),           s.created_at, s.updated_at,
                 s.duration_ms,    std::move(s.thumbnail_path), std::move(*data)};
}

}  // namespace talvo::library
