#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>

#include "db/database.hpp"
#include "db/schema.hpp"
#include "library_support.hpp"

using talvo::db::Database;
using talvo::db::open_database;
using talvo::libtest::TempFolder;

namespace {

// Raw access that bypasses Database, to build old files and to look inside.
struct RawFile {
  explicit RawFile(const std::filesystem::path& p) { EXPECT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK); }
  ~RawFile() { sqlite3_close(db); }
  void exec(const std::string& sql) {
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
  }
  int64_t integer(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    int64_t v = -999;
    if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
  }
  std::string text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::string v;
    if (sqlite3_step(s) == SQLITE_ROW) v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return v;
  }
  std::set<std::string> schema_names() {
    std::set<std::string> out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) out.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
  }
  sqlite3* db = nullptr;
};

// The schema's tables and indexes, and the clip list's indexes every open adds.
const std::set<std::string> kFullSchema = {
    "clips",        "clips_game",         "settings",           "projects",            "projects_updated",
    "editor_media", "clips_list_by_date", "clips_order_length", "clips_order_size",    "clips_trash_newest",
    "clips_trash_longest", "clips_trash_largest"};

}  // namespace

TEST(OpenDatabase, NewFileInMissingFoldersGetsTheWholeSchemaAtVersion4) {
  TempFolder tmp;
  auto path = tmp / "a/b/c/talvo.db";
  {
    auto db = open_database(path);
    ASSERT_TRUE(db) << db.error().to_string();
  }
  RawFile raw(path);
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 4);
  EXPECT_EQ(raw.schema_names(), kFullSchema);
  EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
}

// A mapped file turns a read error, or the file cut short by another
// program, into a fault that stops the whole program: the library is read
// with plain reads, whatever SQLite was built to do by default.
TEST(OpenDatabase, TheFileIsNeverMapped) {
  TempFolder tmp;
  auto db = open_database(tmp / "talvo.db");
  ASSERT_TRUE(db) << db.error().to_string();
  auto lock = (*db)->lock();
  auto stmt = lock.prepare("PRAGMA mmap_size");
  ASSERT_TRUE(stmt) << stmt.error().to_string();
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(*stmt->row().int64(0), 0);
}

TEST(OpenDatabase, Version1FileGainsProjectsAndEditorMediaAndKeepsItsRows) {
  TempFolder tmp;
  auto path = tmp / "talvo.db";
  {
    RawFile raw(path);
    raw.exec(std::string(talvo::db::kMigration1));
    raw.exec("INSERT INTO clips (id, path, created_at, trigger) VALUES ('a', '/v/a.mp4', 5, 'hotkey');"
             "INSERT INTO settings VALUES ('app', '{}'); PRAGMA user_version = 1;");
  }
  ASSERT_TRUE(open_database(path));
  RawFile raw(path);
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 4);
  EXPECT_EQ(raw.schema_names(), kFullSchema);
  EXPECT_EQ(raw.text("SELECT path FROM clips WHERE id = 'a'"), "/v/a.mp4");
  EXPECT_EQ(raw.text("SELECT value FROM settings WHERE key = 'app'"), "{}");
}

TEST(OpenDatabase, Version0FileThatAlreadyHoldsClipsMigratesWithoutError) {
  TempFolder tmp;
  auto path = tmp / "talvo.db";
  {
    RawFile raw(path);
    // An interrupted first run: batch 1 done, version never written.
    raw.exec(std::string(talvo::db::kMigration1));
    raw.exec("INSERT INTO clips (id, path, created_at, trigger) VALUES ('a', '/v/a.mp4', 5, 'hotkey')");
  }
  auto db = open_database(path);
  ASSERT_TRUE(db) << db.error().to_string();
  RawFile raw(path);
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 4);
  EXPECT_EQ(raw.schema_names(), kFullSchema);
  EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM clips"), 1);
}

TEST(OpenDatabase, NegativeVersionCountsAsEmptyAndNewerVersionIsLeftAlone) {
  struct Case {
    int version;
    int64_t after;
    bool migrated;
  } cases[] = {{-3, 4, true}, {5, 5, false}, {2, 4, false}, {3, 4, false}, {4, 4, false}};
  // {2, 4, false} to {4, 4, false}: a file that cannot take the list's
  // indexes (it has no clips table) still opens.
  for (auto c : cases) {
    SCOPED_TRACE(c.version);
    TempFolder tmp;
    auto path = tmp / "talvo.db";
    {
      RawFile raw(path);
      raw.exec("PRAGMA user_version = " + std::to_string(c.version));
    }
    ASSERT_TRUE(open_database(path));
    RawFile raw(path);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), c.after);
    EXPECT_EQ(raw.schema_names().empty(), !c.migrated);
  }
}

// A library of version 2 with the list's indexes of that version (a copy of
// every column per sort): its first open takes them away and puts the new
// ones in their place, every row and setting as it was; the next open, or a
// file whose update stopped half-way, changes nothing more than what lacks.
TEST(OpenDatabase, Version2LibraryTradesItsListIndexesAndKeepsEverything) {
  TempFolder tmp;
  auto path = tmp / "talvo.db";
  const std::string dump_rows =
      "SELECT group_concat(quote(id) || quote(kind) || quote(path) || quote(thumbnail_path) || quote(created_at) || "
      "quote(duration_ms) || quote(fps) || quote(size_bytes) || quote(game_id) || quote(markers) || quote(title) || "
      "quote(favorite) || quote(deleted_at), '|') FROM (SELECT * FROM clips ORDER BY id)";
  std::string before;
  {
    RawFile raw(path);
    raw.exec(std::string(talvo::db::kMigration1) + std::string(talvo::db::kMigration2));
    raw.exec(R"(CREATE INDEX clips_list_newest ON clips(deleted_at, created_at DESC, id, duration_ms, size_bytes, kind,
                  path, thumbnail_path, width, height, fps, audio_tracks, game_id, game_name, trigger, markers, title,
                  favorite);
                CREATE INDEX clips_list_longest ON clips(deleted_at, duration_ms DESC, created_at DESC, id);
                CREATE INDEX clips_list_largest ON clips(deleted_at, size_bytes DESC, created_at DESC, id);
                CREATE INDEX clips_trash_newest ON clips(created_at) WHERE deleted_at IS NOT NULL;)");
    raw.exec(R"(INSERT INTO clips VALUES ('a', 'clip', '/v/a.mp4', '/t/a.jpg', 5, 10, 1920, 1080, 59.94, 99, 2, 'cs2',
                  'CS', 'auto', '[{"kind":"kill","label":"Baja","offsetMs":4}]', 'Título', 1, NULL);
                INSERT INTO clips VALUES ('b', 'screenshot', '/v/b.jpg', '/v/b.jpg', 5, 0, 0, 0, 0.0, 7, 0, NULL, NULL,
                  'hotkey', '[ ]', NULL, 0, 8);
                INSERT INTO settings VALUES ('app', '{"language":"en"}');
                INSERT INTO projects VALUES ('p', 'Mi proyecto', 1, 2, 3, NULL, '{}');
                PRAGMA user_version = 2;)");
    before = raw.text(dump_rows);
  }
  auto db = open_database(path);
  ASSERT_TRUE(db) << db.error().to_string();
  db->reset();
  {
    RawFile raw(path);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 4);
    EXPECT_EQ(raw.schema_names(), kFullSchema);
    EXPECT_EQ(raw.text(dump_rows), before);
    EXPECT_EQ(raw.text("SELECT value FROM settings WHERE key = 'app'"), R"({"language":"en"})");
    EXPECT_EQ(raw.text("SELECT name FROM projects"), "Mi proyecto");
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    // An update that stopped before its version was written, and a file of
    // this version that lost an index: the next open only adds what lacks.
    raw.exec("DROP INDEX clips_order_size; DROP INDEX clips_list_by_date; PRAGMA user_version = 2");
  }
  ASSERT_TRUE(open_database(path));
  RawFile raw(path);
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 4);
  EXPECT_EQ(raw.schema_names(), kFullSchema);
  EXPECT_EQ(raw.text(dump_rows), before);
}

// A library of version 3 loses the first schema's indexes by date alone and by
// trash date alone, every row as it was: whole, after an update that stopped
// between the two drops, and after one that stopped before its version was
// written.
TEST(OpenDatabase, Version3LibraryDropsTheIndexesNothingReadsAndKeepsEverything) {
  const char* cut_short[] = {"", "DROP INDEX clips_created", "DROP INDEX clips_created; DROP INDEX clips_deleted"};
  for (const char* done : cut_short) {
    SCOPED_TRACE(done);
    TempFolder tmp;
    auto path = tmp / "talvo.db";
    {
      RawFile raw(path);
      raw.exec(std::string(talvo::db::kMigration1) + std::string(talvo::db::kMigration2) +
               std::string(talvo::db::kListIndexes));
      raw.exec(R"(INSERT INTO clips VALUES ('a', 'clip', '/v/a.mp4', '/t/a.jpg', 5, 10, 1920, 1080, 59.94, 99, 2,
                    'cs2', 'CS', 'auto', '[]', 'Título', 1, NULL);
                  INSERT INTO clips VALUES ('b', 'clip', '/v/b.mp4', NULL, 6, 20, 0, 0, 0.0, 7, 0, NULL, NULL,
                    'hotkey', '[]', NULL, 0, 8);
                  PRAGMA user_version = 3;)");
      raw.exec(done);
    }
    ASSERT_TRUE(open_database(path));
    RawFile raw(path);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 4);
    EXPECT_EQ(raw.schema_names(), kFullSchema);
    EXPECT_EQ(raw.text("SELECT group_concat(id || path || created_at || ifnull(deleted_at, '-'), '|') FROM "
                       "(SELECT * FROM clips ORDER BY id)"),
              "a/v/a.mp45-|b/v/b.mp468");
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
  }
}

TEST(OpenDatabase, FileThatIsNotADatabaseFailsWithSqlitesMessage) {
  TempFolder tmp;
  auto path = tmp.write("talvo.db", std::string(4096, 'z'));
  auto db = open_database(path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().to_string(), "file is not a database");
}

TEST(OpenDatabase, UnopenableFileNamesThePathAndKeepsSqlitesMessageAsCause) {
  TempFolder tmp;
  // A folder where the file should be cannot be opened as a database.
  auto path = tmp / "talvo.db";
  std::filesystem::create_directories(path);
  auto db = open_database(path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(), "no se pudo abrir " + path.string());
  EXPECT_EQ(db.error().chain().size(), 2u);
}

TEST(OpenDatabase, ParentThatCannotBeCreatedGivesTheFileSystemError) {
  TempFolder tmp;
  tmp.write("file", "x");
  auto db = open_database(tmp / "file/sub/talvo.db");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().chain().size(), 1u);
  EXPECT_EQ(db.error().message().find("no se pudo abrir"), std::string::npos);
}

TEST(Settings, MissingKeyIsNoneAndSecondSetReplacesTheFirst) {
  TempFolder tmp;
  auto db = open_database(tmp / "talvo.db");
  ASSERT_TRUE(db);
  auto none = get_setting(**db, "app");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(set_setting(**db, "app", "one"));
  ASSERT_TRUE(set_setting(**db, "app", "two"));
  auto got = get_setting(**db, "app");
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, "two");
  auto lock = (*db)->lock();
  auto stmt = lock.prepare("SELECT COUNT(*) FROM settings");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(*stmt->row().int64(0), 1);
}

TEST(Settings, KeyWithQuotesIsBoundNotSpliced) {
  TempFolder tmp;
  auto db = open_database(tmp / "talvo.db");
  ASSERT_TRUE(db);
  std::string key = "x'); DROP TABLE settings; --";
  ASSERT_TRUE(set_setting(**db, key, "v"));
  auto got = get_setting(**db, key);
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, "v");
}

TEST(RowReading, ErrorsNameTheColumn) {
  TempFolder tmp;
  auto db = open_database(tmp / "talvo.db");
  ASSERT_TRUE(db);
  auto lock = (*db)->lock();
  auto stmt = lock.prepare("SELECT 1.5 AS ratio, NULL AS title, -1 AS width, 'x' AS label, 7 AS n");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  auto row = stmt->row();
  EXPECT_EQ(row.int64("ratio").error().to_string(), "column ratio: expected integer, found real");
  EXPECT_EQ(row.text("title").error().to_string(), "column title: expected text, found NULL");
  EXPECT_EQ(row.uint32("width").error().to_string(), "column width: value -1 out of range");
  EXPECT_EQ(row.int64("label").error().to_string(), "column label: expected integer, found text");
  EXPECT_EQ(row.text("missing").error().to_string(), "no such column: missing");
  EXPECT_EQ(*row.real("n"), 7.0);
  EXPECT_FALSE(row.optional_text("title")->has_value());
}

TEST(Statements, SyntaxErrorAndBindingOutOfRangeAreErrorsNotCrashes) {
  TempFolder tmp;
  auto db = open_database(tmp / "talvo.db");
  ASSERT_TRUE(db);
  auto lock = (*db)->lock();
  auto bad = lock.prepare("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().to_string().find("syntax error"), std::string::npos);
  auto stmt = lock.prepare("SELECT ?1");
  ASSERT_TRUE(stmt);
  EXPECT_FALSE(stmt->bind(2, std::string_view("x")));
  EXPECT_FALSE(lock.prepare(""));
}

namespace {

// The rows of settings as connection `i` of the snapshot sees them.
int64_t settings_seen(talvo::db::SharedSnapshot& snapshot, std::size_t i) {
  auto stmt = snapshot.prepare(i, "SELECT COUNT(*) FROM settings");
  EXPECT_TRUE(stmt) << stmt.error().to_string();
  if (!stmt) return -1;
  EXPECT_TRUE(*stmt->step());
  return *stmt->row().int64(0);
}

}  // namespace

// The connections that read the parts of one answer all see the file as the
// library's own connection saw it when they were handed out: a commit by
// another program just after is not seen by any of them, and once the
// snapshot goes nothing of it holds the file back (the log can be emptied).
TEST(SharedSnapshot, EveryConnectionSeesTheFileAsItWasWhenHandedOut) {
  TempFolder tmp;
  auto db = open_database(tmp / "talvo.db");
  ASSERT_TRUE(db) << db.error().to_string();
  ASSERT_TRUE(talvo::db::set_setting(**db, "a", "1"));
  RawFile other(tmp / "talvo.db");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto lock = (*db)->lock();
    auto snapshot = lock.share_snapshot(3);
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->size(), 3u);
    int64_t before = settings_seen(*snapshot, 0);
    other.exec("INSERT INTO settings VALUES ('other" + std::to_string(round) + "', '2')");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(settings_seen(*snapshot, i), before) << i;
    EXPECT_EQ(before, round + 1);
  }
  EXPECT_EQ(other.integer("SELECT COUNT(*) FROM settings"), 3);
  other.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_EQ(other.integer("PRAGMA wal_checkpoint(TRUNCATE)"), 0) << "no reader is left holding the log";
}

// None to be had: the caller then reads alone, at once.
TEST(SharedSnapshot, NoneWhileAnotherProgramWritesOrForADatabaseInMemory) {
  TempFolder tmp;
  auto db = open_database(tmp / "talvo.db");
  ASSERT_TRUE(db) << db.error().to_string();
  {
    RawFile other(tmp / "talvo.db");
    other.exec("BEGIN IMMEDIATE; INSERT INTO settings VALUES ('half', 'done')");
    auto lock = (*db)->lock();
    EXPECT_FALSE(lock.share_snapshot(2));
    other.exec("COMMIT");
    EXPECT_TRUE(lock.share_snapshot(2)) << "the write over, they are handed out again";
  }
  auto memory = open_database(":memory:");
  ASSERT_TRUE(memory) << memory.error().to_string();
  auto lock = (*memory)->lock();
  EXPECT_FALSE(lock.share_snapshot(2));
}
