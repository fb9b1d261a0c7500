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
#include <vector>

#include "db/statement.hpp"
#include "util/error.hpp"

namespace talvo::db {

class SharedSnapshot;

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
    // `count` other connections of the file, each in a read transaction that
    // sees the file exactly as this connection sees it now: for reading the
    // parts of one large answer on several threads at once. This lock keeps
    // this program's writes out meanwhile, and the file's write lock, taken
    // for that moment only, other programs' writes. None when they cannot be
    // had (a file in memory or that cannot be opened a second time, another
    // program writing, another thread holding them): the caller reads alone.
    std::optional<SharedSnapshot> share_snapshot(std::size_t count);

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
  friend class SharedSnapshot;
  explicit Database(sqlite3* connection) : connection_(connection) {}

  std::mutex mutex_;
  sqlite3* connection_;
  // The read-only connections share_snapshot hands out: opened on first use,
  // closed with the database; never again tried once they failed to open.
  std::mutex readers_mutex_;
  std::vector<sqlite3*> readers_;
  bool readers_failed_ = false;
};

// Read-only connections of the file, each in a read transaction on one and
// the same state of it; the transactions end when it goes. Each connection
// is for one thread at a time, and its statements must not outlive this.
class SharedSnapshot {
 public:
  SharedSnapshot(SharedSnapshot&& other) noexcept = default;
  SharedSnapshot& operator=(SharedSnapshot&&) = delete;
  ~SharedSnapshot();

  std::size_t size() const { return connections_.size(); }
  // Prepares one statement on connection `i`.
  Result<Statement> prepare(std::size_t i, std::string_view sql);

 private:
  friend class Database;
  SharedSnapshot(std::unique_lock<std::mutex> guard, std::vector<sqlite3*> connections)
      : guard_(std::move(guard)), connections_(std::move(connections)) {}
  std::unique_lock<std::mutex> guard_;
  std::vector<sqlite3*> connections_;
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
