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
    "clips",        "clips_created",      "clips_game",         "clips_deleted",       "settings",
    "projects",     "projects_updated",   "editor_media",       "clips_list_newest",   "clips_list_longest",
    "clips_list_largest", "clips_trash_newest", "clips_trash_longest", "clips_trash_largest"};

}  // namespace

TEST(OpenDatabase, NewFileInMissingFoldersGetsTheWholeSchemaAtVersion2) {
  TempFolder tmp;
  auto path = tmp / "a/b/c/talvo.db";
  {
    auto db = open_database(path);
    ASSERT_TRUE(db) << db.error().to_string();
  }
  RawFile raw(path);
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 2);
  EXPECT_EQ(raw.schema_names(), kFullSchema);
  EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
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
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 2);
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
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 2);
  EXPECT_EQ(raw.schema_names(), kFullSchema);
  EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM clips"), 1);
}

TEST(OpenDatabase, NegativeVersionCountsAsEmptyAndNewerVersionIsLeftAlone) {
  struct Case {
    int version;
    int64_t after;
    bool migrated;
  } cases[] = {{-3, 2, true}, {5, 5, false}, {2, 2, false}};
  // {2, 2, false}: a file that cannot take the list's indexes (it has no
  // clips table) still opens.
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
