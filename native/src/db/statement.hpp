#pragma once
// A prepared SQLite statement and the row it stands on.
//
// Thread rules: a Statement belongs to the connection it was prepared on and
// may only be used while that connection's Database lock is held (it is made
// through Database::Lock and must not outlive it). It is finalised when it
// goes out of scope.
//
// Values go in only through numbered parameters (?1, ?2, ...). Column reads
// are checked: a column that is missing, NULL where a value is required, of
// another SQLite type, or out of the target range gives an error that names
// the column.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace talvo::db {

class Row;

class Statement {
 public:
  Statement(sqlite3* connection, sqlite3_stmt* stmt) : connection_(connection), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // The highest parameter number the text uses.
  int parameter_count() const;

  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, int64_t value);
  Result<void> bind(int index, double value);
  Result<void> bind(int index, bool value);
  Result<void> bind_null(int index);
  Result<void> bind(int index, const std::optional<std::string>& text);
  Result<void> bind(int index, const std::optional<int64_t>& value);
  // Literals would otherwise pick the bool overload, strings the optional one.
  Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }

  // Advances: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps until the statement is done (for statements that give no rows).
  Result<void> run();
  // Rows changed by the last completed INSERT, UPDATE or DELETE.
  int64_t changes() const;

  // The current row; valid until the next step.
  Row row() const;

  int column_count() const;
  // Index of the result column with this name, or -1.
  int column_index(std::string_view name) const;
  std::string_view column_name(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Error last_error() const;

  sqlite3* connection_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // Filled on first lookup by name; SELECT * queries read many rows by name.
  mutable std::vector<std::string> names_;
};

// Reads the columns of the statement's current row.
class Row {
 public:
  explicit Row(const Statement& stmt) : stmt_(&stmt) {}

  // Column position by name; an error naming the column when there is none.
  Result<int> index(std::string_view name) const;

  // By position. The name in errors is the result column's own name.
  Result<std::string> text(int i) const;
  Result<std::optional<std::string>> optional_text(int i) const;
  // The same checks without a copy: the bytes stay valid until the next step.
  Result<std::string_view> text_view(int i) const;
  Result<std::optional<std::string_view>> optional_text_view(int i) const;
  Result<int64_t> int64(int i) const;
  Result<std::optional<int64_t>> optional_int64(int i) const;
  Result<uint32_t> uint32(int i) const;
  Result<int32_t> int32(int i) const;
  // A real, or an integer converted to a float.
  Result<double> real(int i) const;

  // By name.
  Result<std::string> text(std::string_view name) const;
  Result<std::optional<std::string>> optional_text(std::string_view name) const;
  Result<int64_t> int64(std::string_view name) const;
  Result<std::optional<int64_t>> optional_int64(std::string_view name) const;
  Result<uint32_t> uint32(std::string_view name) const;
  Result<double> real(std::string_view name) const;

  bool is_null(int i) const;

 private:
  sqlite3_value* value(int i) const;
  int type(int i) const;
  Error type_error(int i, std::string_view wanted) const;

  const Statement* stmt_;
};

}  // namespace talvo::db
