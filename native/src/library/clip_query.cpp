#include "library/clip_query.hpp"

#include <string_view>

#include "library/clip_rows.hpp"
#include "library/sql.hpp"
#include "util/unicode.hpp"

namespace talvo::library {

namespace {

std::string_view view_condition(std::string_view view) {
  if (view == "auto") return sql::kViewAuto;
  if (view == "sessions") return sql::kViewSessions;
  if (view == "clips") return sql::kViewClips;
  if (view == "favorites") return sql::kViewFavorites;
  if (view == "screenshots") return sql::kViewScreenshots;
  if (view == "trash") return sql::kViewTrash;
  return sql::kViewAll;
}

std::string_view sort_order(std::string_view sort) {
  if (sort == "oldest") return sql::kOrderOldest;
  if (sort == "longest") return sql::kOrderLongest;
  if (sort == "largest") return sql::kOrderLargest;
  return sql::kOrderNewest;
}

// LIKE pattern text: the escape character itself first, then the wild cards.
std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Searching for the desktop in either language also finds desktop captures.
bool names_the_desktop(std::string_view search) {
  std::string lower = unicode::to_lower(search);
  return lower.find("desktop") != std::string::npos || lower.find("escritorio") != std::string::npos;
}

}  // namespace

BuiltClipQuery build_clip_query(const ClipQuery& query, paths::Rules rules) {
  BuiltClipQuery out;
  out.sql.append(sql::kListStart);
  out.sql.append(view_condition(query.view));

  if (query.game_id) {
    out.params.push_back(*query.game_id);
    out.sql.append(sql::kGameFilter);
    out.sql.append(std::to_string(out.params.size()));
  }

  if (query.search) {
    std::string_view trimmed = unicode::trim_white_space(*query.search);
    if (!trimmed.empty()) {
      out.params.push_back("%" + escape_like(trimmed) + "%");
      std::string n = std::to_string(out.params.size());
      std::string_view file_name = rules == paths::Rules::Windows ? sql::kFileNameWindows : sql::kFileNamePosix;
      out.sql.append(" AND (title LIKE ?").append(n).append(" ESCAPE '\\'");
      out.sql.append(" OR game_name LIKE ?").append(n).append(" ESCAPE '\\'");
      out.sql.append(" OR ").append(file_name).append(" LIKE ?").append(n).append(" ESCAPE '\\'");
      if (names_the_desktop(trimmed)) out.sql.append(sql::kDesktopGame);
      out.sql.append(")");
    }
  }

  out.sql.append(sort_order(query.sort));
  return out;
}

namespace {

// The list's statement with its parameters bound, prepared under the held lock.
Result<db::Statement> prepare_list(db::Database::Lock& lock, const BuiltClipQuery& built) {
  auto stmt = lock.prepare(built.sql);
  if (!stmt) return std::move(stmt).error();
  if (stmt->parameter_count() != static_cast<int>(built.params.size()))
    return Error("the clip list expects " + std::to_string(stmt->parameter_count()) + " parameters, not " +
                 std::to_string(built.params.size()));
  for (std::size_t i = 0; i < built.params.size(); ++i)
    if (auto r = stmt->bind(static_cast<int>(i + 1), std::string_view(built.params[i])); !r) return std::move(r).error();
  return stmt;
}

}  // namespace

Result<std::vector<Clip>> query_clips(db::Database& db, const ClipQuery& query) {
  BuiltClipQuery built = build_clip_query(query);
  auto lock = db.lock();
  auto stmt = prepare_list(lock, built);
  if (!stmt) return std::move(stmt).error();
  return read_clip_rows(*stmt);
}

Result<void> write_clip_list(db::Database& db, const ClipQuery& query, std::string& out) {
  BuiltClipQuery built = build_clip_query(query);
  auto lock = db.lock();
  auto stmt = prepare_list(lock, built);
  if (!stmt) return std::move(stmt).error();
  return write_clip_rows_json(*stmt, out);
}

}  // namespace talvo::library
