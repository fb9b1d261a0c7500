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

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "db/statement.hpp"
#include "util/error.hpp"

namespace talvo::db {

// The schema version that open_database brings every file up to.
inline constexpr int kSchemaVersion = 4;

class Database {
 public:
  // The held lock; the only way to reach the connection.
  class Lock {
   public:
    // Prepares one statement (anew on every call).
    Result<Statement> prepare(std::string_view sql);
    // Runs a batch of statements separated by semicolons; rows are ignored.
    Result<void> exec(std::string_view sql);

    Lock(Lock&& other) noexcept
        : db_(other.db_), guard_(std::move(other.guard_)), restore_busy_(std::exchange(other.restore_busy_, false)) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock();

   private:
    friend class Database;
    explicit Lock(Database& db);
    Database* db_;
    std::unique_lock<std::mutex> guard_;
    // Set when this thread's BusyWait changed the connection's wait.
    bool restore_busy_ = false;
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

// While one lives, statements run on this thread wait at most `limit` for
// another program's lock on the file (instead of the connection's usual
// 5 s), then fail with "database is locked". For work that can be tried
// again later and must not hold the connection, and everyone waiting for it,
// in the meantime. Nests; the innermost limit holds.
class BusyWait {
 public:
  explicit BusyWait(std::chrono::milliseconds limit);
  ~BusyWait();
  BusyWait(const BusyWait&) = delete;
  BusyWait& operator=(const BusyWait&) = delete;

 private:
  std::optional<std::chrono::milliseconds> previous_;
};

// Opens (creating folders and file as needed), configures and migrates the
// database file. Blocking; called once at start-up.
Result<std::shared_ptr<Database>> open_database(const std::filesystem::path& path);

// The value stored under key in the settings table; none when no row has it.
Result<std::optional<std::string>> get_setting(Database& db, std::string_view key);
// Stores value under key, replacing what was there.
Result<void> set_setting(Database& db, std::string_view key, std::string_view value);

}  // namespace talvo::db
