/*
 * Runs prepared SQLite statements and reads their result rows as typed values. Callers bind
 * parameters, then call step() until it gives false, or run() when the rows don't matter; between
 * steps they read columns through the Row that row() makes. A Row reads through a pointer to its
 * Statement, so it shows whatever row the statement stands on now and must not be used once that
 * Statement is moved or destroyed. Reads check the stored type before taking the content, and
 * failures come back as Error values. The caller must keep other threads off the connection
 * throughout.
 */
#include "db/statement.hpp"

#include <limits>
#include <utility>

namespace talvo::db {

namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "NULL";
  }
}

}  // namespace

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// The source is left with a null handle, so its destructor finalizes nothing and the statement has
// one owner.
Statement::Statement(Statement&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      names_(std::move(other.names_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check a self-move would finalize the handle and then keep it.
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    connection_ = std::exchange(other.connection_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    names_ = std::move(other.names_);
  }
  return *this;
}

// The connection keeps only its latest call's message, so this must run straight after the failing
// call, before anything else uses the connection.
Error Statement::last_error() const { return Error(sqlite3_errmsg(connection_)); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

// Parameters count from 1 (?1 is index 1), while columns count from 0. SQLITE_TRANSIENT makes
// SQLite copy the text, so the caller's buffer may go as soon as this returns. A view with a null
// data pointer binds NULL, not empty text.
Result<void> Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return last_error();
  return ok();
}

Result<void> Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return last_error();
  return ok();
}

Result<void> Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return last_error();
  return ok();
}

// SQLite has no boolean type; the int64_t picks the integer overload, so true is stored as 1.
Result<void> Statement::bind(int index, bool value) { return bind(index, int64_t{value ? 1 : 0}); }

Result<void> Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return last_error();
  return ok();
}

Result<void> Statement::bind(int index, const std::optional<std::string>& text) {
  if (!text) return bind_null(index);
  return bind(index, std::string_view(*text));
}

Result<void> Statement::bind(int index, const std::optional<int64_t>& value) {
  if (!value) return bind_null(index);
  return bind(index, *value);
}

// True means a row is ready to read, false that the statement has finished. Any other code is an
// error, including a busy file once the connection's wait has run out.
Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return last_error();
}

Result<void> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return std::move(more).error();
    if (!*more) return ok();
  }
}

// SQLite counts this per connection, for the latest completed INSERT, UPDATE or DELETE. Read it
// before another statement changes rows there.
int64_t Statement::changes() const { return sqlite3_changes64(connection_); }

Row Statement::row() const { return Row(*this); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

int Statement::column_index(std::string_view name) const {
  // The names are copied on the first lookup, so reading many rows by name asks SQLite for them
  // once.
  if (names_.empty()) {
    int n = column_count();
    names_.reserve(n);
    for (int i = 0; i < n; ++i) {
      const char* c = sqlite3_column_name(stmt_, i);
      names_.emplace_back(c ? c : "");
    }
  }
  // Names must match exactly, case included; where two columns share a name, the leftmost one is
  // found.
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return static_cast<int>(i);
  return -1;
}

std::string_view Statement::column_name(int index) const {
  const char* c = sqlite3_column_name(stmt_, index);
  return c ? std::string_view(c) : std::string_view();
}

// ---------------------------------------------------------------------------

Result<int> Row::index(std::string_view name) const {
  int i = stmt_->column_index(name);
  if (i < 0) return Error("no such column: " + std::string(name));
  return i;
}

// Each read takes the column's value once and asks it for type and content:
// one call into the statement per column instead of one per question (a list
// of thousands of rows asks a hundred thousand of them). Reading the value
// this way is safe while the connection's lock is held.
sqlite3_value* Row::value(int i) const { return sqlite3_column_value(stmt_->handle(), i); }

int Row::type(int i) const { return sqlite3_value_type(value(i)); }

bool Row::is_null(int i) const { return type(i) == SQLITE_NULL; }

// Reading an integer column "kind" as text gives "column kind: expected text, found integer".
Error Row::type_error(int i, std::string_view wanted) const {
  return Error("column " + std::string(stmt_->column_name(i)) + ": expected " + std::string(wanted) + ", found " +
               std::string(type_name(type(i))));
}

namespace {

std::string_view text_of(sqlite3_value* v) {
  auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  // The length is asked for after the text, so it measures the UTF-8 form just fetched; taking it
  // from SQLite also keeps text beyond an embedded zero byte.
  int n = sqlite3_value_bytes(v);
  return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

}  // namespace

// The view points into SQLite's memory and ends with the next step() or the statement's end;
// text() gives a copy that lasts.
Result<std::string_view> Row::text_view(int i) const {
  sqlite3_value* v = value(i);
  if (sqlite3_value_type(v) != SQLITE_TEXT) return type_error(i, "text");
  return text_of(v);
}

// NULL gives an empty optional, while empty text gives an optional holding an empty view.
Result<std::optional<std::string_view>> Row::optional_text_view(int i) const {
  sqlite3_value* v = value(i);
  int t = sqlite3_value_type(v);
  if (t == SQLITE_NULL) return std::optional<std::string_view>{};
  if (t != SQLITE_TEXT) return type_error(i, "text");
  return std::optional<std::string_view>(text_of(v));
}

Result<std::string> Row::text(int i) const {
  auto v = text_view(i);
  if (!v) return std::move(v).error();
  return std::string(*v);
}

Result<std::optional<std::string>> Row::optional_text(int i) const {
  auto v = optional_text_view(i);
  if (!v) return std::move(v).error();
  if (!*v) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(**v));
}

// No conversion takes place: the text '12' is an error here, though SQLite itself would turn it
// into 12.
Result<int64_t> Row::int64(int i) const {
  sqlite3_value* v = value(i);
  if (sqlite3_value_type(v) != SQLITE_INTEGER) return type_error(i, "integer");
  return static_cast<int64_t>(sqlite3_value_int64(v));
}

Result<std::optional<int64_t>> Row::optional_int64(int i) const {
  sqlite3_value* v = value(i);
  int t = sqlite3_value_type(v);
  if (t == SQLITE_NULL) return std::optional<int64_t>{};
  if (t != SQLITE_INTEGER) return type_error(i, "integer");
  return std::optional<int64_t>(static_cast<int64_t>(sqlite3_value_int64(v)));
}

Result<uint32_t> Row::uint32(int i) const {
  auto v = int64(i);
  if (!v) return std::move(v).error();
  // Checked in 64 bits before narrowing: 4294967295 passes, while 4294967296 and -1 fail instead
  // of wrapping.
  if (*v < 0 || *v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
    return Error("column " + std::string(stmt_->column_name(i)) + ": value " + std::to_string(*v) + " out of range");
  return static_cast<uint32_t>(*v);
}

Result<int32_t> Row::int32(int i) const {
  auto v = int64(i);
  if (!v) return std::move(v).error();
  if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return Error("column " + std::string(stmt_->column_name(i)) + ": value " + std::to_string(*v) + " out of range");
  return static_cast<int32_t>(*v);
}

Result<double> Row::real(int i) const {
  sqlite3_value* v = value(i);
  int t = sqlite3_value_type(v);
  if (t == SQLITE_FLOAT) return sqlite3_value_double(v);
  // Integers are accepted too, since an SQL expression can yield 30 where 30.0 is meant; beyond
  // 2^53 the result may be rounded.
  if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_value_int64(v));
  return type_error(i, "real");
}

// Finds the column's position, then hands it to the reader. The lambdas below pass an int, which
// selects the by-position overload rather than calling the by-name one again. An unknown name is
// an error even for the optional reads; only a stored NULL gives an empty optional.
template <class T, class F>
static Result<T> by_name(const Row& row, std::string_view name, F&& read) {
  auto i = row.index(name);
  if (!i) return std::move(i).error();
  return read(*i);
}

Result<std::string> Row::text(std::string_view name) const {
  return by_name<std::string>(*this, name, [&](int i) { return text(i); });
}
Result<std::optional<std::string>> Row::optional_text(std::string_view name) const {
  return by_name<std::optional<std::string>>(*this, name, [&](int i) { return optional_text(i); });
}
Result<int64_t> Row::int64(std::string_view name) const {
  return by_name<int64_t>(*this, name, [&](int i) { return int64(i); });
}
Result<std::optional<int64_t>> Row::optional_int64(std::string_view name) const {
  return by_name<std::optional<int64_t>>(*this, name, [&](int i) { return optional_int64(i); });
}
Result<uint32_t> Row::uint32(std::string_view name) const {
  return by_name<uint32_t>(*this, name, [&](int i) { return uint32(i); });
}
Result<double> Row::real(std::string_view name) const {
  return by_name<double>(*this, name, [&](int i) { return real(i); });
}

}  // namespace talvo::db
