#include "app_support.hpp"

#include "app/startup_failure.hpp"

namespace app = talvo::app;
using talvo::apptest::CoreFixture;
using Kind = talvo::shell::Reply::Kind;

namespace {

TEST(StartupFailurePage, ShowsTheErrorAndTheDatabaseInSpanishThenEnglish) {
  const std::filesystem::path db = "/home/ana/.local/share/es.talvo.dedor/talvo.db";
  auto page = app::startup_failure_page("no se pudo abrir <x> & \"y\": file is not a database", db);
  auto es = page.find("TALVO DEDOR no ha podido iniciarse"), en = page.find("TALVO DEDOR could not start");
  ASSERT_NE(es, std::string::npos);
  ASSERT_NE(en, std::string::npos);
  EXPECT_LT(es, en);
  EXPECT_NE(page.find("no se pudo abrir &lt;x&gt; &amp; &quot;y&quot;: file is not a database", es), std::string::npos);
  EXPECT_NE(page.find(db.string(), es), std::string::npos);
  EXPECT_NE(page.find(db.string(), en), std::string::npos);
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

class StartupFailure : public CoreFixture {};

TEST_F(StartupFailure, ABootstrapThatFailsShowsThePageInsteadOfAnEmptyWindow) {
  ASSERT_EQ(call("bootstrap").kind, Kind::Json);
  EXPECT_TRUE(shell.failure_pages.empty());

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
