/*
 * Checks what the user sees when the program cannot start: the page's text in two languages, the
 * special wording for a full disk, and the way a failure reaches the shell. The first tests build
 * the page from plain values. Later ones fill a small real disk and break the database behind a
 * running core, so that genuine errors travel through the detection and end up as a page.
 */
#include "app_support.hpp"

#include "app/startup_failure.hpp"
#include "support/small_disk.hpp"

namespace app = talvo::app;
using talvo::apptest::CoreFixture;
using Kind = talvo::shell::Reply::Kind;

namespace {

TEST(StartupFailurePage, ShowsTheErrorAndTheDatabaseInSpanishThenEnglish) {
  const std::filesystem::path db = "/home/ana/.local/share/es.talvo.dedor/talvo.db";
  auto page = app::startup_failure_page("no se pudo abrir <x> & \"y\": file is not a database", db);
  // The positions of both headings serve as starting points below, so the error and the path are
  // looked for after the heading and not just somewhere in the page.
  auto es = page.find("TALVO DEDOR no ha podido iniciarse"), en = page.find("TALVO DEDOR could not start");
  ASSERT_NE(es, std::string::npos);
  ASSERT_NE(en, std::string::npos);
  EXPECT_LT(es, en);
  EXPECT_NE(page.find("no se pudo abrir &lt;x&gt; &amp; &quot;y&quot;: file is not a database", es), std::string::npos);
  EXPECT_NE(page.find(db.string(), es), std::string::npos);
  EXPECT_NE(page.find(db.string(), en), std::string::npos);
  // The escaped form being present does not rule out a raw copy elsewhere, so that is checked as
  // well.
  EXPECT_EQ(page.find("<x>"), std::string::npos);
  // Nothing in it runs, whatever an error text could hold.
  EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(StartupFailurePage, SaysSoWhenTheDataFolderIsUnknown) {
  auto page = app::startup_failure_page("sin carpeta", std::nullopt);
  EXPECT_NE(page.find("(no se ha podido averiguar la carpeta de datos)"), std::string::npos);
  EXPECT_NE(page.find("(the data folder could not be found)"), std::string::npos);
}

TEST(StartupFailurePage, AFullDiskIsToldAsSuchWithWhereAndNoAdviceToMoveTheLibrary) {
  // 12 * 1024 bytes must read as "12 KB" and 20 << 30 as "20 GB" in the sentences expected below.
  app::SpaceShortage space{"/home/ana/.local/share/es.talvo.dedor", 12 * 1024, uint64_t{20} << 30};
  auto page = app::startup_failure_page("disk I/O error", "/home/ana/.local/share/es.talvo.dedor/talvo.db", space);
  for (auto text : {"No queda espacio libre en el disco que guarda tu biblioteca de clips",
                    "/home/ana/.local/share/es.talvo.dedor: 12 KB libres de 20 GB", "Libera espacio en ese disco",
                    "The disk that holds your clip library has no free space left",
                    "/home/ana/.local/share/es.talvo.dedor: 12 KB free of 20 GB", "Free up space on that disk"})
    EXPECT_NE(page.find(text), std::string::npos) << text;
  // Moving or repairing the database is no remedy for a full disk, so neither language may suggest
  // it.
  for (auto text : {"moverlo a otro sitio", "move it elsewhere", "repararlo", "repair it"})
    EXPECT_EQ(page.find(text), std::string::npos) << text;
}

TEST(SizeText, UnitsOf1024WithOneDecimalBelowAHundred) {
  struct Case {
    uint64_t bytes;
    const char* es;
    // 1536 / 1024 is 1.5, written with a comma in Spanish and a point in English. Whole values
    // drop the decimal: 1024 * 1024 gives "1 MB", not "1.0 MB".
    const char* en;
  } cases[] = {{0, "0 B", "0 B"},
               {1023, "1023 B", "1023 B"},
               {1536, "1,5 KB", "1.5 KB"},
               {1024 * 1024, "1 MB", "1 MB"},
               {uint64_t{150} << 30, "150 GB", "150 GB"},
               {uint64_t{3} << 40, "3 TB", "3 TB"}};
  for (const auto& c : cases) {
    EXPECT_EQ(app::size_text(c.bytes, true), c.es);
    EXPECT_EQ(app::size_text(c.bytes, false), c.en);
  }
}

TEST(SpaceShortage, FoundOnAFullDiskOnlyAndThroughAFolderThatCouldNotBeMade) {
  talvo::libtest::TempFolder temp;
  talvo::test::SmallDisk disk(temp / "disk", 2 << 20);
  // A machine that cannot provide the small disk skips the test instead of failing it.
  if (!disk.usable()) GTEST_SKIP() << disk.why_not();
  EXPECT_FALSE(app::space_shortage(disk.path()));
  // A library opened while there was room, then the disk filled up.
  auto data = disk.path() / "share" / "es.talvo.dedor";
  {
    // The inner block closes this connection before the disk is filled.
    auto db = talvo::db::open_database(data / "talvo.db");
    ASSERT_TRUE(db) << db.error().to_string();
  }
  disk.fill();
  auto full = app::space_shortage(data);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->folder, data);
  // A full disk may still report a few free bytes, so the check allows anything under 64 KB
  // instead of asking for zero.
  EXPECT_LT(full->available, 64u * 1024);
  EXPECT_EQ(full->total, uint64_t{2} << 20);
  // Neither "nueva" nor the folder in it was made, so the answer names the nearest parent that
  // exists, here the root of the disk.
  auto missing = app::space_shortage(disk.path() / "nueva" / "es.talvo.dedor");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->folder, disk.path());

  // Opening the library there fails, and the page shown says why.
  talvo::apptest::FakeShell shell;
  auto reopened = talvo::db::open_database(data / "talvo.db");
  if (reopened) GTEST_SKIP() << "this file system let the library open on a full disk";
  testing::internal::CaptureStderr();
  app::show_startup_failure(shell, reopened.error(), data);
  auto err = testing::internal::GetCapturedStderr();
  // What follows the parenthesis is left open, as the wording of the database error may differ.
  EXPECT_EQ(err.rfind("biblioteca: no queda espacio en el disco de " + data.string() + " (", 0), 0u) << err;
  ASSERT_EQ(shell.failure_pages.size(), 1u);
  EXPECT_NE(shell.failure_pages[0].find("No queda espacio libre"), std::string::npos) << reopened.error().to_string();
  EXPECT_EQ(shell.failure_pages[0].find("moverlo a otro sitio"), std::string::npos);
}

class StartupFailure : public CoreFixture {};

TEST_F(StartupFailure, ABootstrapThatFailsShowsThePageInsteadOfAnEmptyWindow) {
  ASSERT_EQ(call("bootstrap").kind, Kind::Json);
  EXPECT_TRUE(shell.failure_pages.empty());

  // Takes away a table that bootstrap reads. The call above succeeded without a page, so the
  // failure below comes from this change.
  ASSERT_TRUE(state->db->lock().exec("DROP TABLE clips"));
  auto boot = call("bootstrap");
  ASSERT_EQ(boot.kind, Kind::Error);
  EXPECT_NE(boot.error.find("no such table: clips"), std::string::npos) << boot.error;
  ASSERT_EQ(shell.failure_pages.size(), 1u);
  const auto& page = shell.failure_pages[0];
  EXPECT_NE(page.find("no such table: clips"), std::string::npos);
  EXPECT_NE(page.find((temp.path() / "data" / "talvo.db").string()), std::string::npos);
}

}  // namespace
