#pragma once
// The library database: one SQLite connection behind one mutex.
//
// Thread rules: any thread. Every operation takes the lock for its whole run
// (lock()), prepares its statements through the lock, and lets the lock go
// before it returns; nothing is cached between operations. The connection is
// opened without SQLite's own mutex, so the lock is what keeps two threads
// off it. Callers that build SQL text at run time build it before locking.
// An operation that ends by an exception releases the lock on the way out
// and leaves the connection usable: no transaction is ever left open.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "db/statement.hpp"
#include "util/error.hpp"

namespace talvo::db {

// The schema version that open_database brings every file up to.
inline constexpr int kSchemaVersion = 3;

class Database {
 public:
  // The held lock; the only way to reach the connection.
  class Lock {
   public:
    // Prepares one statement (anew on every call).
    Result<Statement> prepare(std::string_view sql);
    // Runs a batch of statements separated by semicolons; rows are ignored.
    Result<void> exec(std::string_view sql);

   private:
    friend class Database;
    Lock(Database& db) : db_(&db), guard_(db.mutex_) {}
    Database* db_;
    std::unique_lock<std::mutex> guard_;
  };

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Blocks until the connection is free.
  Lock lock() { return Lock(*this); }

 private:
  friend Result<std::shared_ptr<Database>> open_database(const std::filesystem::path& path);
  explicit Database(sqlite3* connection) : connection_(connection) {}

  std::mutex mutex_;
  sqlite3* connection_;
};

// Opens (creating folders and file as needed), configures and migrates the
// database file. Blocking; called once at start-up.
Result<std::shared_ptr<Database>> open_database(const std::filesystem::path& path);

// The value stored under key in the settings table; none when no row has it.
Result<std::optional<std::string>> get_setting(Database& db, std::string_view key);
// Stores value under key, replacing what was there.
Result<void> set_setting(Database& db, std::string_view key, std::string_view value);

}  // namespace talvo::db
