// The update client against a loopback server: the feed, the download and the signature.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/loopback_http.hpp"
#include "support/minisign_signer.hpp"
#include "updates/http_client.hpp"
#include "updates/updater.hpp"

using namespace talvo;
using namespace talvo::updates;
using talvo::testing::bytes_of;
using talvo::testing::HttpAnswer;
using talvo::testing::LoopbackHttpServer;
using talvo::testing::SigningKey;

namespace {

// Gives each test a private folder, server and key. The usual path is platform_doc() to sign and
// serve an installer, feed() to publish the document, query() to obtain a record, then
// Updater::download() on that record.
class UpdateClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in this very string, so the path is copied to dir only
    // afterwards.
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-client-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(templ.data()));
    dir = templ;
    // Downloads are written under TMPDIR: keep them inside this test's folder.
    old_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  void TearDown() override {
    // Empty means TMPDIR was not set before the test, so it is unset rather than restored to an
    // empty value.
    if (old_tmpdir.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", old_tmpdir.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
  // What downloads left in the temporary folder.
  std::size_t leftovers() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // 0.2.2 is the version every offer is compared with. Tests change the returned copy, so one
  // test's limits or endpoints do not reach another query.
  UpdaterConfig config() {
    UpdaterConfig c;
    c.endpoints = {server.url("/updates/latest.json")};
    c.pubkey = key.public_base64();
    c.current_version = "0.2.2";
    c.allow_loopback_http = true;
    return c;
  }
  // Any status but 200 gets the phrase "No Content", so this suits 200 and 204 only. Other
  // statuses are set up through server.answer() directly.
  void feed(const std::string& path, const std::string& json, int status = 200) {
    server.answer(path, HttpAnswer{status, status == 200 ? "OK" : "No Content", json, true, {}, 0});
  }
  // Passes a failed build on as the same kind of error as a failed query, so tests need not know
  // which of the two steps refused the configuration.
  Result<std::optional<UpdateRecord>> query(UpdaterConfig c) {
    auto u = Updater::build(std::move(c));
    if (!u) return std::move(u).error();
    return u->query();
  }
  // A feed entry for this build, signed for `version`.
  std::string platform_doc(const std::string& version, const std::string& installer_path, const std::string& body) {
    // The signature covers the body and names the version in its comment. Both are checked on
    // download, so a test that changes either must expect a refusal.
    auto sig = key.sign_base64(bytes_of(body), "timestamp:1\tfile:x\tversion:" + version);
    // Serves the installer but only returns the feed document. The caller publishes it, and may
    // replace the installer's answer afterwards without touching the signature.
    server.answer(installer_path, HttpAnswer{200, "OK", body, true, {}, 0});
    return R"({"version":")" + version + R"(","notes":"n","platforms":{"linux-x86_64-run":{"url":")" +
           server.url(installer_path) + R"(","signature":")" + sig + R"("}}})";
  }

  std::filesystem::path dir;
  std::string old_tmpdir;
  LoopbackHttpServer server;
  SigningKey key = SigningKey::generate();
};

}  // namespace

TEST_F(UpdateClient, OffersOnlyStrictlyNewerVersions) {
  // These documents give the url and signature at the top level instead of under platforms.
  // Leading "v" letters are dropped, so "vv0.3.0+b1" is reported as "0.3.0+b1". A build part makes
  // 0.2.2+b1 newer than 0.2.2, while a pre-release such as 0.2.2-rc.1 is older.
  struct Case { const char* doc; bool offered; const char* version; } cases[] = {
      {R"({"version":"0.2.3","url":"https://h/i","signature":"s"})", true, "0.2.3"},
      {R"({"version":"vv0.3.0+b1","url":"https://h/i","signature":"s"})", true, "0.3.0+b1"},
      {R"({"version":"0.2.2+b1","url":"https://h/i","signature":"s"})", true, "0.2.2+b1"},
      {R"({"version":"v0.2.2","url":"https://h/i","signature":"s"})", false, nullptr},
      {R"({"version":"0.2.2-rc.1","url":"https://h/i","signature":"s"})", false, nullptr},
      {R"({"version":"0.1.9","url":"https://h/i","signature":"s"})", false, nullptr},
      // Not newer: the missing platform is no failure.
      {R"({"version":"0.2.2","platforms":{"darwin-aarch64":{"url":"https://m","signature":"s"}}})", false, nullptr},
      {R"({"version":"0.2.1"})", false, nullptr},
  };
  for (auto [doc, offered, version] : cases) {
    SCOPED_TRACE(doc);
    feed("/updates/latest.json", doc);
    auto r = query(config());
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->has_value(), offered);
    // The version is null in the rows with no offer, so it must not be compared there.
    if (offered) {
      EXPECT_EQ((*r)->version, version);
    }
  }
}

TEST_F(UpdateClient, NoContentEndsTheQueryWithoutAskingFurther) {
  feed("/a", "", 204);
  feed("/b", R"({"version":"9.0.0","url":"https://h/i","signature":"s"})");
  auto c = config();
  // The second endpoint has a newer release, so an offer or a second request would show that the
  // 204 was not taken as the final answer.
  c.endpoints = {server.url("/a"), server.url("/b")};
  auto r = query(c);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_FALSE(*r);
  EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(UpdateClient, EndpointFailuresFollowTheirRules) {
  const std::string valid = R"({"version":"9.0.0","url":"https://h/i","signature":"s"})";
  feed("/valid", valid);
  feed("/invalid", R"({"notes":"no version"})");
  feed("/garbage", "<html>");
  // The body is a valid release, which shows that the status alone rules this endpoint out.
  server.answer("/error", HttpAnswer{500, "Internal Server Error", valid, true, {}, 0});
  std::string refused = "http://127.0.0.1:1/latest.json";
  // A null error means an offer is expected, and asked is the number of endpoints contacted. An
  // incomplete document or an error status moves on to the next endpoint, and the first valid
  // release ends the search. When all fail, a remembered error is reported. A bare 500 leaves
  // none, so {"/invalid", "/error"} still says that the version is missing, while "/error" alone
  // gives the general message.
  struct Case { std::vector<std::string> endpoints; const char* error; std::size_t asked; } cases[] = {
      {{"/invalid", "/valid"}, nullptr, 2},
      {{"/error", "/valid"}, nullptr, 2},
      {{"/error"}, "Could not fetch a valid release JSON from the remote", 1},
      {{"/invalid"}, "missing field `version`", 1},
      {{"/valid", "/invalid"}, nullptr, 1},
      // A body that is not JSON ends everything at once.
      {{"/garbage", "/valid"}, "error decoding response body: expected value at line 1 column 1", 1},
      {{"/invalid", "/error"}, "missing field `version`", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoints[0] + (c.endpoints.size() > 1 ? " " + c.endpoints[1] : ""));
    // The server keeps its log across rows, so only the difference belongs to this query.
    auto before = server.seen().size();
    auto conf = config();
    conf.endpoints.clear();
    for (const auto& e : c.endpoints) conf.endpoints.push_back(server.url(e));
    auto r = query(conf);
    EXPECT_EQ(server.seen().size() - before, c.asked);
    if (!c.error) {
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_TRUE(r->has_value());
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.error);
  }
  // A peer that cannot be reached is remembered, and a later valid one clears it.
  auto conf = config();
  conf.endpoints = {refused};
  auto r = query(conf);
  ASSERT_FALSE(r);
  // Only the beginning is compared, because the rest of the text describes the connection failure
  // itself.
  EXPECT_TRUE(r.error().to_string().starts_with("error sending request for url (" + refused + ")"));
  conf.endpoints = {refused, server.url("/valid")};
  EXPECT_TRUE(query(conf));
}

TEST_F(UpdateClient, SpeaksOnlyHttpsExceptToLoopbackInTests) {
  auto c = config();
  // The address is the one that works in the other tests, so the refusal can come only from this
  // switch.
  c.allow_loopback_http = false;
  auto r = query(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "refused to fetch " + server.url("/updates/latest.json") + ": only https addresses are allowed");
  // These run with the loopback exception switched on. It covers neither plain http to another
  // host nor another scheme to a loopback address.
  for (const char* url : {"http://example.invalid/latest.json", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    SCOPED_TRACE(url);
    c = config();
    c.endpoints = {url};
    r = query(c);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("only https addresses are allowed"), std::string::npos);
  }
  // The address is judged before anything is sent, so even the refused loopback addresses have
  // received no request.
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(UpdateClient, SendsAcceptAndUserAgent) {
  std::string body = "#!/bin/sh\n";
  feed("/updates/latest.json", platform_doc("0.3.0", "/i.run", body));
  auto r = query(config());
  // There are two layers to check: the query succeeded, and it found an offer. **r below goes
  // through both.
  ASSERT_TRUE(r && *r);
  ASSERT_TRUE(Updater::download(**r, {}, {}));
  auto c = config();
  // A configured header replaces the default of the same name whatever its case, and unknown names
  // are sent in addition.
  c.headers = {{"accept", "text/x-custom"}, {"X-Channel", "beta"}};
  ASSERT_TRUE(query(c));
  auto seen = server.seen();
  // In order: the first query, the download and the query with custom headers. Feed and installer
  // requests differ in their default accept value.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].headers["accept"], "application/json");
  EXPECT_EQ(seen[0].headers["user-agent"], "talvo-dedor-updater/0.2.2");
  EXPECT_EQ(seen[1].headers["accept"], "application/octet-stream");
  EXPECT_EQ(seen[2].headers["accept"], "text/x-custom");
  EXPECT_EQ(seen[2].headers["x-channel"], "beta");
}

TEST_F(UpdateClient, DownloadsReportEveryChunkWithTheAnnouncedTotal) {
  std::string body(200000, 'x');
  for (bool with_length : {true, false}) {
    SCOPED_TRACE(with_length);
    feed("/updates/latest.json", platform_doc("0.3.0", "/i.run", body));
    // Replaces the answer set by platform_doc() with the same bytes sent in pieces, so the
    // signature still matches.
    server.answer("/i.run", HttpAnswer{200, "OK", body, with_length, {}, 16384});
    auto r = query(config());
    ASSERT_TRUE(r && *r);
    std::size_t sum = 0, calls = 0, done = 0;
    auto bytes = Updater::download(
        **r,
        [&](std::size_t n, std::optional<std::uint64_t> total) {
          // n is the size of the newest piece, not a running total, so the caller has to add the
          // pieces up itself.
          sum += n;
          ++calls;
          EXPECT_EQ(total, with_length ? std::optional<std::uint64_t>(body.size()) : std::nullopt);
        },
        [&] { ++done; });
    ASSERT_TRUE(bytes) << bytes.error().to_string();
    EXPECT_EQ(bytes->size(), body.size());
    EXPECT_EQ(read_file(bytes->path()), body);
    EXPECT_EQ(sum, body.size());
    // 200000 bytes in pieces of 16384 make 13 sends, but the network may join or split them, so
    // the exact number of calls is not fixed.
    EXPECT_GT(calls, 1u);
    EXPECT_EQ(done, 1u);
  }
}

TEST_F(UpdateClient, DownloadFailuresNameTheirCause) {
  std::string body = "#!/bin/sh\necho installer\n";
  auto other = SigningKey::generate();
  // change runs after a successful query and alters the record or the served bytes, so each error
  // arises in the download. The expected texts are complete messages, including both key ids where
  // the keys differ.
  struct Case {
    std::string name;
    std::function<void(UpdateRecord&)> change;
    std::string error;
  } cases[] = {
      {"missing installer", [&](UpdateRecord& r) { r.download_url = server.url("/gone.run"); },
       "Download request failed with status: 404 Not Found"},
      {"tampered bytes", [&](UpdateRecord&) { server.answer("/i.run", HttpAnswer{200, "OK", body + "rm -rf ~\n", true, {}, 0}); },
       "signature verification failed"},
      {"wrong key", [&](UpdateRecord& r) { r.signature = other.sign_base64(bytes_of(body), "version:0.3.0"); },
       "the signature was made with key " + key_id_text(other.key_id) + ", not with the trusted key " +
           key_id_text(key.key_id)},
      {"signed for another version",
       [&](UpdateRecord& r) { r.signature = key.sign_base64(bytes_of(body), "timestamp:1\tversion:v0.2.9"); },
       "The update was signed for version 0.2.9 but the update endpoint announced version 0.3.0. The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"over the cap", [&](UpdateRecord& r) { r.config.max_installer_bytes = 10; },
       "the response is larger than 10 bytes"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Publishes everything again for each row, because the row with altered bytes replaces the
    // installer on the server.
    feed("/updates/latest.json", platform_doc("0.3.0", "/i.run", body));
    auto r = query(config());
    ASSERT_TRUE(r && *r);
    // The record carries its own copy of the configuration, which is how a row can lower the size
    // cap to 10 bytes, below the 25 of the body, for this download alone.
    UpdateRecord record = **r;
    c.change(record);
    auto bytes = Updater::download(record, {}, {});
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().to_string(), c.error);
    // Nothing of a failed download stays on disk.
    EXPECT_EQ(leftovers(), 0u);
  }
}

// A peer that sends a byte now and then passes any low-speed test: only an
// overall deadline ends the check and the download.
TEST_F(UpdateClient, APeerThatTricklesIsCutOffAtTheDeadline) {
  std::string body = "#!/bin/sh\necho installer\n";
  std::string doc = platform_doc("0.3.0", "/i.run", body);
  // Two bytes every half second: the feed alone would take about a minute.
  server.answer("/updates/latest.json", HttpAnswer{200, "OK", doc, true, {}, 2, std::chrono::milliseconds(500)});
  auto c = config();
  // At two bytes every half second only a handful of bytes arrive in 2 s, so the deadline passes
  // long before the document is complete.
  c.check_deadline = std::chrono::seconds(2);
  auto r = query(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "the update check took longer than 2 s");

  // Serves the feed at full speed again, so that the query succeeds and only the download is slow.
  feed("/updates/latest.json", doc);
  auto offered = query(config());
  ASSERT_TRUE(offered && *offered);
  UpdateRecord record = **offered;
  // The download has a deadline separate from the check's, read from the record's configuration.
  record.config.download_deadline = std::chrono::milliseconds(1500);
  // The 225 bytes would need about 56 s at this pace. They no longer match the signature either,
  // but the deadline strikes before verification is reached.
  server.answer("/i.run", HttpAnswer{200, "OK", body + std::string(200, '#'), false, {}, 2, std::chrono::milliseconds(500)});
  auto bytes = Updater::download(record, {}, {});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().to_string(),
            "error sending request for url (" + server.url("/i.run") + "): no complete answer within 1500 ms");
  // The part received before the cut-off is removed along with its folder.
  EXPECT_EQ(leftovers(), 0u);
}

// An installer without a length is written to its private file piece by
// piece as it arrives, and verified from that file.
TEST_F(UpdateClient, AnInstallerWithoutLengthGoesToDiskAsItArrives) {
  std::string body(8u << 20, '\0');
  // Each byte depends on its position. The values climb by one and now and then skip one (index 42
  // gives 42, index 43 gives 44), so lost or shifted bytes would show in the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) >> 7);
  feed("/updates/latest.json", platform_doc("0.3.0", "/i.run", body));
  // 8 MiB in pieces of 256 KiB makes 32 sends, with no pause between them.
  server.answer("/i.run", HttpAnswer{200, "OK", body, false, {}, 256u << 10, std::chrono::milliseconds(0)});
  auto r = query(config());
  ASSERT_TRUE(r && *r);
  std::uint64_t received = 0, lagging = 0, chunks = 0;
  auto file = Updater::download(
      **r,
      [&](std::size_t n, std::optional<std::uint64_t> total) {
        EXPECT_FALSE(total);
        // Added before the sizes are compared, so the test demands that a chunk is already visible
        // in the file when its callback runs. Data still held in a buffer would count as lagging.
        received += n;
        ++chunks;
        // The private folder holds exactly what has arrived so far.
        for (auto& folder : std::filesystem::directory_iterator(dir))
          for (auto& f : std::filesystem::directory_iterator(folder.path()))
            if (std::filesystem::file_size(f.path()) != received) ++lagging;
      },
      {});
  ASSERT_TRUE(file) << file.error().to_string();
  // More than four calls show that the body was not gathered in memory and handed over as one
  // piece.
  EXPECT_GT(chunks, 4u);
  EXPECT_EQ(lagging, 0u);
  EXPECT_EQ(file->size(), body.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 8 MiB.
  EXPECT_TRUE(read_file(file->path()) == body);
  struct stat st {};
  ASSERT_EQ(::stat(file->path().parent_path().c_str(), &st), 0);
  // The mask leaves the permission bits: only the owner may enter, list or change the folder that
  // holds the installer.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The same file, changed on disk, no longer passes.
  std::ofstream(file->path(), std::ios::app) << "x";
  // verify_file() reads the file again instead of relying on the earlier result, so one appended
  // byte is enough to fail.
  EXPECT_EQ(Updater::verify_file(**r, file->path()).error().to_string(), "signature verification failed");
}

TEST_F(UpdateClient, OnlyASignatureNamingTheOfferedVersionIsAccepted) {
  // A signature without a version could be an older release's, replayed.
  std::string body = "payload";
  // Every signature here is valid for the body and only its trusted comment varies. The field name
  // must match whole, so "fileversion:" does not count, and leading "v" letters are dropped before
  // comparing.
  struct Case {
    std::string comment;
    bool accepted;
  } cases[] = {
      {"timestamp:1\tfile:x", false},
      {"", false},
      {"timestamp:1\tfileversion:0.3.0", false},
      {"version:vv0.3.0", true},
      {"timestamp:1\tfile:x\tversion:0.3.0", true},
      {"version:0.3.0+b", false},  // build parts differ: another release
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // Built by hand with an empty address, because verify() works on bytes already in memory and
    // needs no server.
    UpdateRecord record{"0.3.0", std::nullopt, std::nullopt, "", key.sign_base64(bytes_of(body), c.comment), config()};
    auto r = Updater::verify(record, bytes_of(body));
    EXPECT_EQ(bool(r), c.accepted) << (r ? "" : r.error().to_string());
  }
  UpdateRecord unnamed{"0.3.0", std::nullopt, std::nullopt, "", key.sign_base64(bytes_of(body), "timestamp:1"), config()};
  auto r = Updater::verify(unnamed, bytes_of(body));
  ASSERT_FALSE(r);
  // The message gives the reason for refusing an otherwise valid signature, and differs from the
  // one for a signature that names another version.
  EXPECT_EQ(r.error().to_string(),
            "The update's signature does not name its version (no \"version:\" field in the trusted comment), so it "
            "could belong to an older release offered as version 0.3.0.");
}

TEST_F(UpdateClient, ManifestOverTheCapIsRefused) {
  // 2 << 20 is 2 MiB of notes, twice the cap of 1048576 bytes. The document also has no address to
  // download from, but the size is what gets reported.
  feed("/updates/latest.json", R"({"version":"9.0.0","notes":")" + std::string(2 << 20, 'n') + R"("})");
  auto r = query(config());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "the response is larger than 1048576 bytes");
}

TEST(HttpReason, KnowsTheStandardPhrases) {
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(503), "Service Unavailable");
  EXPECT_TRUE(is_loopback_url("http://127.0.0.1:8/x"));
  EXPECT_TRUE(is_loopback_url("http://[::1]:8/x"));
  EXPECT_FALSE(is_loopback_url("http://127.0.0.1.example.com/x"));
}
