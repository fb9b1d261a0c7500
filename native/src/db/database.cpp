#include "db/database.hpp"

#include <iostream>
#include <system_error>

#include "db/functions.hpp"
#include "db/schema.hpp"

namespace talvo::db {

namespace {

// Read-write, create, URI file names, no SQLite mutex (ours serialises).
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);

constexpr int kBusyTimeoutMs = 5000;

// The file is read with plain reads, never through a mapping: a mapping
// would make a list some milliseconds faster, but a read error or a file cut
// short by another program would then stop the whole program (a fault on the
// mapped page) instead of failing one call, and every page a list read would
// count as the program's own memory.
constexpr std::string_view kNoMapping = "PRAGMA mmap_size = 0";

// The limit of this thread's innermost BusyWait, if any.
thread_local std::optional<std::chrono::milliseconds> t_busy_limit;

constexpr std::string_view kIndexesFailed = "biblioteca: no se pudieron crear los índices de la lista: ";
constexpr std::string_view kFunctionsFailed = "biblioteca: se usan las funciones de SQLite: ";

Result<int32_t> read_user_version(Database::Lock& lock) {
  auto stmt = lock.prepare(kReadUserVersion);
  if (!stmt) return std::move(stmt).error();
  auto has_row = stmt->step();
  if (!has_row) return std::move(has_row).error();
  if (!*has_row) return Error("PRAGMA user_version returned no row");
  return stmt->row().int32(0);
}

// Gives the schema version the file has now.
Result<int32_t> migrate(Database::Lock& lock) {
  auto version = read_user_version(lock);
  if (!version) return std::move(version).error();
  if (*version <= 0) {
    if (auto r = lock.exec(kMigration1); !r) return std::move(r).error();
    if (auto r = lock.exec(kSetUserVersion1); !r) return std::move(r).error();
    *version = 1;
  }
  if (*version == 1) {
    if (auto r = lock.exec(kMigration2); !r) return std::move(r).error();
    if (auto r = lock.exec(kSetUserVersion2); !r) return std::move(r).error();
    *version = 2;
  }
  if (*version == 2) {
    // The list's new indexes follow with every open of this version.
    if (auto r = lock.exec(kMigration3); !r) return std::move(r).error();
    if (auto r = lock.exec(kSetUserVersion3); !r) return std::move(r).error();
    *version = 3;
  }
  if (*version == 3) {
    if (auto r = lock.exec(kMigration4); !r) return std::move(r).error();
    if (auto r = lock.exec(kSetUserVersion4); !r) return std::move(r).error();
    *version = kSchemaVersion;
  }
  return version;
}

}  // namespace

BusyWait::BusyWait(std::chrono::milliseconds limit) : previous_(t_busy_limit) { t_busy_limit = limit; }

BusyWait::~BusyWait() { t_busy_limit = previous_; }

Database::Lock::Lock(Database& db) : db_(&db), guard_(db.mutex_) {
  if (!t_busy_limit) return;
  sqlite3_busy_timeout(db_->connection_, static_cast<int>(t_busy_limit->count()));
  restore_busy_ = true;
}

Database::Lock::~Lock() {
  if (restore_busy_ && guard_.owns_lock()) sqlite3_busy_timeout(db_->connection_, kBusyTimeoutMs);
}

Database::~Database() {
  for (sqlite3* reader : readers_) sqlite3_close_v2(reader);
  if (connection_) sqlite3_close_v2(connection_);
}

namespace {

// A read-only connection of the file at `file`, read as the library's own
// connection reads it (no mapping, the same functions); null when it cannot be had.
sqlite3* open_reader(const char* file) {
  sqlite3* reader = nullptr;
  if (sqlite3_open_v2(file, &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
      sqlite3_exec(reader, std::string(kNoMapping).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(reader);
    return nullptr;
  }
  sqlite3_busy_timeout(reader, kBusyTimeoutMs);
  (void)add_functions(reader);
  return reader;
}

bool run(sqlite3* connection, const char* sql) {
  return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Opens a read transaction: a deferred BEGIN takes its snapshot at its first read.
bool begin_reading(sqlite3* connection) {
  if (!run(connection, "BEGIN")) return false;
  sqlite3_stmt* stmt = nullptr;
  bool read = sqlite3_prepare_v2(connection, "SELECT 1 FROM sqlite_schema LIMIT 1", -1, &stmt, nullptr) == SQLITE_OK &&
              sqlite3_step(stmt) != SQLITE_ERROR;
  read = sqlite3_finalize(stmt) == SQLITE_OK && read;
  if (!read) run(connection, "ROLLBACK");
  return read;
}

}  // namespace

std::optional<SharedSnapshot> Database::Lock::share_snapshot(std::size_t count) {
  Database& db = *db_;
  std::unique_lock guard(db.readers_mutex_, std::try_to_lock);
  if (!guard.owns_lock() || db.readers_failed_ || count == 0) return std::nullopt;
  if (db.readers_.size() < count) {
    // Only a file has other connections: not a database in memory.
    const char* file = sqlite3_db_filename(db.connection_, "main");
    while (file && *file && db.readers_.size() < count) {
      sqlite3* reader = open_reader(file);
      if (!reader) break;
      db.readers_.push_back(reader);
    }
    if (db.readers_.size() < count) {
      db.readers_failed_ = true;
      return std::nullopt;
    }
  }
  std::vector<sqlite3*> readers(db.readers_.begin(), db.readers_.begin() + static_cast<std::ptrdiff_t>(count));
  // No other program commits while the readers take their snapshots: each
  // one then sees the last commit, the one this connection sees. Another
  // program writing is not waited for.
  sqlite3_busy_timeout(db.connection_, 0);
  bool writing = run(db.connection_, "BEGIN IMMEDIATE");
  sqlite3_busy_timeout(db.connection_, t_busy_limit ? static_cast<int>(t_busy_limit->count()) : kBusyTimeoutMs);
  if (!writing) return std::nullopt;
  std::size_t begun = 0;
  while (begun < readers.size() && begin_reading(readers[begun])) ++begun;
  run(db.connection_, "ROLLBACK");
  if (begun < readers.size()) {
    for (std::size_t i = 0; i < begun; ++i) run(readers[i], "ROLLBACK");
    return std::nullopt;
  }
  return SharedSnapshot(std::move(guard), std::move(readers));
}

SharedSnapshot::~SharedSnapshot() {
  if (!guard_.owns_lock()) return;
  // Their pages go too: kept, they would stay pinned in the heaps of the
  // threads that read them, and the next answer reads its pages afresh anyway.
  for (sqlite3* reader : connections_) {
    run(reader, "ROLLBACK");
    sqlite3_db_release_memory(reader);
  }
}

Result<Statement> SharedSnapshot::prepare(std::size_t i, std::string_view sql) {
  sqlite3* connection = connections_.at(i);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return Error(sqlite3_errmsg(connection));
  }
  if (!stmt) return Error("not an SQL statement");
  return Statement(connection, stmt);
}

Result<Statement> Database::Lock::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_->connection_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return Error(sqlite3_errmsg(db_->connection_));
  }
  // Empty text or only a comment: SQLite hands back no statement.
  if (!stmt) return Error("not an SQL statement");
  return Statement(db_->connection_, stmt);
}

Result<void> Database::Lock::exec(std::string_view sql) {
  std::string text(sql);  // sqlite3_exec wants a terminated string
  char* message = nullptr;
  int rc = sqlite3_exec(db_->connection_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return ok();
  Error error(message ? message : sqlite3_errmsg(db_->connection_));
  sqlite3_free(message);
  return error;
}

Result<std::shared_ptr<Database>> open_database(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Error(ec.message());
  }

  sqlite3* connection = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &connection, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    Error cause(connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc));
    sqlite3_close_v2(connection);
    return std::move(cause).context("no se pudo abrir " + path.string());
  }
  // From here the Database owns the connection and closes it on every failure.
  std::shared_ptr<Database> db(new Database(connection));
  sqlite3_busy_timeout(connection, kBusyTimeoutMs);
  // Ours give the built-in functions' results, faster; without them the
  // built-in ones still answer.
  if (auto r = add_functions(connection); !r) std::cerr << kFunctionsFailed << r.error().to_string() << "\n";

  auto lock = db->lock();
  if (auto r = lock.exec("PRAGMA journal_mode = WAL"); !r) return std::move(r).error();
  if (auto r = lock.exec("PRAGMA foreign_keys = ON"); !r) return std::move(r).error();
  if (auto r = lock.exec(kNoMapping); !r) return std::move(r).error();
  auto version = migrate(lock);
  if (!version) return std::move(version).error();
  // The list's indexes only make it faster: a file that cannot take them (a
  // full disk) still opens, and a file of a later schema is left as it is.
  if (*version == kSchemaVersion) {
    if (auto r = lock.exec(kListIndexes); !r) std::cerr << kIndexesFailed << r.error().to_string() << "\n";
  }
  return db;
}

Result<std::optional<std::string>> get_setting(Database& db, std::string_view key) {
  auto lock = db.lock();
  auto stmt = lock.prepare(kSelectSetting);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, key); !r) return std::move(r).error();
  auto has_row = stmt->step();
  if (!has_row) return std::move(has_row).error();
  if (!*has_row) return std::optional<std::string>{};
  auto value = stmt->row().text(0);
  if (!value) return std::move(value).error();
  return std::optional<std::string>(std::move(*value));
}

Result<void> set_setting(Database& db, std::string_view key, std::string_view value) {
  auto lock = db.lock();
  auto stmt = lock.prepare(kUpsertSetting);
  if (!stmt) return std::move(stmt).error();
  if (auto r = stmt->bind(1, key); !r) return r;
  if (auto r = stmt->bind(2, value); !r) return r;
  return stmt->run();
}

}  // namespace talvo::db
