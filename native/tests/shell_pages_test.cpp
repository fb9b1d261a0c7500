/*
 * Checks how a table of compressed pages is served: a request path resolves to an entry, the
 * entry's Brotli data is decompressed, and the cache holds the result and prepares what a document
 * names. Several tests run on a small table built in memory, whose entries point at bytes the
 * fixture owns, so the fixture must outlive its use. One test reads the table built into the
 * program, and another runs the generator as a separate process and searches its output. The
 * others cover percent decoding, content types and the font rule.
 */
#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <sstream>

#include "shell/config.hpp"
#include "shell/fonts.hpp"
#include "shell/page_cache.hpp"
#include "shell/pages.hpp"

namespace talvo::shell {
namespace {

// `size` goes in as the room available and comes back as the bytes written, to which the string is
// then cut.
std::string compress(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                                    reinterpret_cast<const uint8_t*>(in.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A table shaped like the page build's, sorted by path. Each file holds
// "content of <path>" unless `contents` gives it another text.
struct Fixture {
  std::vector<std::string> paths = {"/assets/main-A.js", "/assets/main-B.css", "/docs/index.html",
                                    "/index.html",       "/overlay.html",      "/talvo-mark.svg"};
  std::vector<std::string> data;
  std::vector<PageEntry> entries;
  std::vector<std::string_view> hashes = {"'sha256-one'", "'sha256-two'"};
  PageTable table;
  explicit Fixture(std::map<std::string, std::string> contents = {}) {
    // try_emplace keeps a text the caller gave and fills in only the paths that have none.
    for (const auto& p : paths) contents.try_emplace(p, "content of " + p);
    // All strings are stored before the loop below takes pointers to them. A later push could move
    // the vector's strings, and a short one keeps its bytes inside the string object, so its
    // pointer would dangle.
    for (const auto& p : paths) data.push_back(compress(contents[p]));
    for (size_t i = 0; i < paths.size(); ++i)
      entries.push_back({paths[i], reinterpret_cast<const unsigned char*>(data[i].data()), data[i].size(),
                         contents[paths[i]].size()});
    table = {entries, hashes};
  }
};

TEST(Pages, RequestPathsResolveByTheLookupRules) {
  Fixture f;
  struct Case {
    const char* request;
    const char* entry;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/overlay", "/overlay.html"},
      {"/overlay/", "/overlay.html"},
      {"/overlay.html", "/overlay.html"},
      {"/settings/storage", "/index.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/talvo%2Dmark.svg", "/talvo-mark.svg"},
      {"/talvo-mark.svg", "/talvo-mark.svg"},
      {"/assets/main-A.js", "/assets/main-A.js"},
      {"/assets/missing.js", "/index.html"},
      {"/%FF%FE", "/index.html"},
      {"/../index.html", "/index.html"},
  };
  for (auto [request, entry] : cases) {
    SCOPED_TRACE(request);
    const PageEntry* e = resolve_page(f.table, request);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->path, entry);
  }
}

TEST(Pages, EntriesDecompressToTheirBytes) {
  Fixture f;
  auto bytes = page_bytes(*resolve_page(f.table, "/overlay"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "content of /overlay.html");

  PageEntry broken = f.entries[0];
  // The first entry's text is 28 bytes long, so the copy claims 29; a size that does not match
  // must give no bytes at all.
  broken.raw_size += 1;
  EXPECT_FALSE(page_bytes(broken));
}

TEST(PageCache, AnEntryIsDecompressedOnceAndHeld) {
  Fixture f;
  PageCache cache(f.table);
  const PageEntry& overlay = *resolve_page(f.table, "/overlay");
  EXPECT_FALSE(cache.holds("/overlay.html"));
  auto first = cache.bytes(overlay);
  ASSERT_TRUE(first);
  EXPECT_EQ(**first, "content of /overlay.html");
  EXPECT_TRUE(cache.holds("/overlay.html"));
  auto again = cache.bytes(overlay);
  ASSERT_TRUE(again);
  // The pointers are compared, not the texts: equal text could also come from decompressing a
  // second time.
  EXPECT_EQ(first->get(), again->get());

  // This path has not been asked for in this cache, so no held copy can answer in place of the
  // failed decompression.
  PageEntry broken = f.entries[0];
  broken.raw_size += 1;
  EXPECT_FALSE(cache.bytes(broken));
}

TEST(PageCache, PreparingTheMainDocumentHoldsWhatItNamesAndNothingElse) {
  // The document names three entries of the table and /assets/gone.js, which the table lacks; that
  // one must not keep the others from being prepared.
  Fixture f(std::map<std::string, std::string>{{"/index.html",
              "<!doctype html><html><head><link rel=\"icon\" href=\"/talvo-mark.svg\" />"
              "<script type=\"module\" crossorigin src=\"/assets/main-A.js\"></script>"
              "<link rel=\"stylesheet\" crossorigin href=\"/assets/main-B.css\">"
              "<link rel=\"modulepreload\" href=\"/assets/gone.js\"></head></html>"}});
  PageCache cache(f.table);
  cache.prepare("/");
  for (const char* path : {"/index.html", "/talvo-mark.svg", "/assets/main-A.js", "/assets/main-B.css"}) {
    SCOPED_TRACE(path);
    // The bytes may arrive after prepare() has returned, so each path is polled up to 2000 times
    // with 5 ms naps, about ten seconds, before it counts as absent.
    for (int i = 0; i < 2000 && !cache.holds(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(cache.holds(path));
  }
  // Both are entries of the table that the document does not name.
  EXPECT_FALSE(cache.holds("/overlay.html"));
  EXPECT_FALSE(cache.holds("/docs/index.html"));
}

// Only values starting with a single slash count, in document order, so full URLs, relative paths
// and the //cdn form drop out. The attribute name must match whole: data-src and xhref merely end
// in the right letters. A value without its closing quote is not taken.
TEST(PageCache, DocumentsNameRootPathsInSrcAndHrefOnly) {
  struct Case {
    const char* html;
    std::vector<std::string> paths;
  } cases[] = {
      {"<script type=\"module\" src=\"/a.js\"></script><link rel=\"stylesheet\" href=\"/b.css\">",
       {"/a.js", "/b.css"}},
      {"<link href=\"/b.css\"><img src=\"/c.svg\">", {"/b.css", "/c.svg"}},
      {"<a href=\"https://x.es/y\"></a><img src=\"rel.png\"><img src=\"//cdn/x.png\">", {}},
      {"<div data-src=\"/no.png\" xhref=\"/no\"></div>", {}},
      {"<img src=\"/unterminated", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(named_paths(c.html), c.paths);
  }
}

TEST(Pages, PercentDecodingReplacesBadUtf8) {
  EXPECT_EQ(percent_decode_lossy("a%2Db"), "a-b");
  EXPECT_EQ(percent_decode_lossy("%C3%B1"), "\xC3\xB1");
  // The byte FF cannot occur in UTF-8 and becomes U+FFFD, written EF BF BD. The x can follow \xBD
  // directly in the literal because it is not a hex digit; a letter such as b would be read as
  // part of the escape.
  EXPECT_EQ(percent_decode_lossy("%FFx"), "\xEF\xBF\xBDx");
  // C3 opens a two-byte sequence that never gets its second byte, which counts as one bad
  // character.
  EXPECT_EQ(percent_decode_lossy("%C3"), "\xEF\xBF\xBD");
  // An escape without two hex digits is not an escape and stays as written.
  EXPECT_EQ(percent_decode_lossy("%zz%4"), "%zz%4");
}

TEST(Pages, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/main-A.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/main-B.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/talvo-mark.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/x.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/noext"), "application/octet-stream");
  EXPECT_TRUE(is_html("/overlay.html"));
  EXPECT_FALSE(is_html("/assets/main-A.js"));
}

TEST(Pages, PolicyCarriesTheFileOriginAndTheScriptHashes) {
  Fixture f;
  // The text is compared whole, so order and spacing count too. The file origin belongs in img-src
  // and media-src only, and the hashes follow 'self' in script-src in table order.
  EXPECT_EQ(page_policy(f.table, "http://127.0.0.1:4567"),
            "default-src 'self'; img-src 'self' asset: http://127.0.0.1:4567 data: blob:; "
            "media-src 'self' asset: http://127.0.0.1:4567 blob:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; script-src 'self' 'sha256-one' 'sha256-two'; connect-src ipc:");
}

TEST(Pages, TheEmbeddedTableServesAMainPage) {
  const PageTable& t = embedded_pages();
  const PageEntry* e = resolve_page(t, "/");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->path, "/index.html");
  auto html = page_bytes(*e);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<html"), std::string::npos);
  EXPECT_TRUE(std::is_sorted(t.entries.begin(), t.entries.end(),
                             [](const PageEntry& a, const PageEntry& b) { return a.path < b.path; }));
  for (auto h : t.script_hashes) {
    EXPECT_TRUE(h.starts_with("'sha256-")) << h;
    // The opening quote and sha256- take 8 characters, the Base64 form of a 32-byte digest 44 and
    // the closing quote 1, which makes 53.
    EXPECT_EQ(h.size(), 53u) << h;
  }
}

// Builds the source expression a policy uses for a script: SHA-256 over the raw bytes, the digest
// in Base64, the whole in single quotes.
std::string sha256_source(const std::string& bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  // Holds the buffer's size on the way in and the digest's length on the way out; the encoder
  // below relies on it.
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

TEST(Pages, GeneratorHashesEveryScriptAndRefusesABuildWithoutIndex) {
  namespace fs = std::filesystem;
  // The process id keeps runs at the same time apart, and the removal clears what an earlier
  // process with the same id left.
  fs::path dir = fs::temp_directory_path() / ("pages-gen-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "assets");
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before the generator reads them.
  std::ofstream(dir / "index.html") << "<html></html>";
  std::ofstream(dir / "assets" / "a.js") << "console.log(1);\n";
  std::ofstream(dir / "assets" / "b.css") << "body{}";
  const std::string gen = std::string(TALVO_BINARY_DIR) + "/native/talvo_pages_gen";
  fs::path out = dir / "out.cpp";
  ASSERT_EQ(std::system((gen + " test_pages " + out.string() + " " + dir.string()).c_str()), 0);
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  // The hash covers the file's exact bytes, so the newline at its end has to be included here as
  // well.
  EXPECT_NE(text.str().find("\"" + sha256_source("console.log(1);\n") + "\""), std::string::npos);
  EXPECT_NE(text.str().find("{\"/assets/a.js\""), std::string::npos);
  EXPECT_NE(text.str().find("{\"/index.html\""), std::string::npos);

  // The same command must now fail, though the assets and the earlier output are still there; its
  // error text is discarded to keep the test log readable.
  fs::remove(dir / "index.html");
  EXPECT_NE(std::system((gen + " test_pages " + out.string() + " " + dir.string() + " 2>/dev/null").c_str()), 0);
  fs::remove_all(dir);
}

// Size and style words such as 11 and Bold are dropped, each family is quoted, and the generic
// families follow. An empty or null description leaves just those. The hostile name loses its
// backslash, quote, braces and semicolon, which leaves Evilbodyx:y.
TEST(Fonts, SystemFaceStyleLeadsWithTheDesktopFamilies) {
  struct Case {
    const char* font;
    std::string stack;
  };
  const std::vector<Case> cases = {
      {"Cantarell 11", "\"Cantarell\",system-ui,sans-serif"},
      {"Noto Sans, DejaVu Sans Bold 10", "\"Noto Sans\",\"DejaVu Sans\",system-ui,sans-serif"},
      {"Sans", "\"Sans\",system-ui,sans-serif"},
      // What could end the string or the rule never reaches the sheet.
      {"Evil\\\"}body{x:y;} 9", "\"Evilbodyx:y\",system-ui,sans-serif"},
      {"", "system-ui,sans-serif"},
      {nullptr, "system-ui,sans-serif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font ? c.font : "(null)");
    EXPECT_EQ(system_face_style(c.font),
              ":root{--font:" + c.stack + "!important;--font-display:" + c.stack + "!important}");
  }
}

}  // namespace
}  // namespace talvo::shell
