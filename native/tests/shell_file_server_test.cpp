#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/file_server.hpp"

namespace talvo::shell {
namespace {

namespace fs = std::filesystem;

class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    std::string content;
    for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
    std::ofstream(root / "in" / "clip 1.mp4", std::ios::binary) << content;
    std::ofstream(root / "out" / "secret.txt") << "secret";
    ASSERT_TRUE(scope.allow_directory(root / "in"));
    ASSERT_TRUE(server.start());
    host = "127.0.0.1:" + std::to_string(server.port());
  }
  void TearDown() override {
    server.stop();
    fs::remove_all(root);
  }

  // Sends raw request text; returns everything the server answered until it closed.
  std::string exchange(const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
  }
  std::string get(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return exchange(method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + extra +
                    "\r\n");
  }
  std::string path_url(const fs::path& p) { return "/" + server.token() + "/" + encode_uri_component(p.string()); }
  static std::string status(const std::string& response) { return response.substr(0, response.find("\r\n")); }
  static std::string body(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

  fs::path root;
  FileScope scope;
  FileServer server{scope, "app://localhost"};
  std::string host;
};

TEST_F(FileServerTest, ServesAllowedFilesWholeAndByRange) {
  auto whole = get(path_url(root / "in" / "clip 1.mp4"));
  EXPECT_EQ(status(whole), "HTTP/1.1 200 OK");
  EXPECT_NE(whole.find("Content-Type: video/mp4\r\n"), std::string::npos);
  EXPECT_NE(whole.find("Accept-Ranges: bytes\r\n"), std::string::npos);
  EXPECT_EQ(body(whole).size(), 1000u);

  auto part = get(path_url(root / "in" / "clip 1.mp4"), "Range: bytes=26-30\r\n");
  EXPECT_EQ(status(part), "HTTP/1.1 206 Partial Content");
  EXPECT_NE(part.find("Content-Range: bytes 26-30/1000\r\n"), std::string::npos);
  EXPECT_EQ(body(part), "abcde");

  auto tail = get(path_url(root / "in" / "clip 1.mp4"), "Range: bytes=-2\r\n");
  EXPECT_EQ(body(tail), "kl");

  auto beyond = get(path_url(root / "in" / "clip 1.mp4"), "Range: bytes=1000-\r\n");
  EXPECT_EQ(status(beyond), "HTTP/1.1 416 Range Not Satisfiable");
  EXPECT_NE(beyond.find("Content-Range: bytes */1000\r\n"), std::string::npos);

  auto head = get(path_url(root / "in" / "clip 1.mp4"), "", "HEAD");
  EXPECT_EQ(status(head), "HTTP/1.1 200 OK");
  EXPECT_NE(head.find("Content-Length: 1000\r\n"), std::string::npos);
  EXPECT_EQ(body(head), "");
}

TEST_F(FileServerTest, RefusesWhatIsNotOursToServe) {
  const std::string clip = path_url(root / "in" / "clip 1.mp4");
  struct Case {
    std::string name, request, status;
  } cases[] = {
      {"outside the scope", get(path_url(root / "out" / "secret.txt")), "HTTP/1.1 403 Forbidden"},
      {"traversal", get(path_url(root / "in" / ".." / "out" / "secret.txt")), "HTTP/1.1 403 Forbidden"},
      {"encoded traversal", get("/" + server.token() + "/" + encode_uri_component((root / "in").string()) + "%2F..%2Fout%2Fsecret.txt"), "HTTP/1.1 403 Forbidden"},
      {"missing inside", get(path_url(root / "in" / "none.mp4")), "HTTP/1.1 404 Not Found"},
      {"a folder", get(path_url(root / "in")), "HTTP/1.1 404 Not Found"},
      {"no token", get("/" + encode_uri_component((root / "in" / "clip 1.mp4").string())), "HTTP/1.1 403 Forbidden"},
      {"wrong token", get("/" + std::string(64, '0') + "/" + encode_uri_component((root / "in" / "clip 1.mp4").string())), "HTTP/1.1 403 Forbidden"},
      {"foreign origin", get(clip, "Origin: https://example.com\r\n"), "HTTP/1.1 403 Forbidden"},
      {"our origin", get(clip, "Origin: app://localhost\r\n"), "HTTP/1.1 200 OK"},
      {"other host name", exchange("GET " + clip + " HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n"), "HTTP/1.1 403 Forbidden"},
      {"no host", exchange("GET " + clip + " HTTP/1.1\r\nConnection: close\r\n\r\n"), "HTTP/1.1 403 Forbidden"},
      {"post", get(clip, "", "POST"), "HTTP/1.1 405 Method Not Allowed"},
      {"bad escape", get("/" + server.token() + "/%2Ftmp%2"), "HTTP/1.1 400 Bad Request"},
      {"nul byte", get("/" + server.token() + "/%2Ftmp%00x"), "HTTP/1.1 400 Bad Request"},
      {"garbage", exchange("NONSENSE\r\n\r\n"), "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status(c.request), c.status);
  }
}

TEST_F(FileServerTest, KeepsTheConnectionForSeveralRequests) {
  const std::string clip = path_url(root / "in" / "clip 1.mp4");
  auto both = exchange("GET " + clip + " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=0-1\r\n\r\n" + "GET " + clip +
                       " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=2-3\r\nConnection: close\r\n\r\n");
  auto first = both.find("HTTP/1.1 206"), second = both.find("HTTP/1.1 206", first + 1);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_NE(both.find("\r\n\r\nab"), std::string::npos);
  EXPECT_NE(both.find("\r\n\r\ncd"), std::string::npos);
}

TEST(FileServerUrls, EncodingMatchesThePageAndTokensDiffer) {
  EXPECT_EQ(encode_uri_component("/home/u/a b/ñ#?.mp4"), "%2Fhome%2Fu%2Fa%20b%2F%C3%B1%23%3F.mp4");
  EXPECT_EQ(encode_uri_component("A-z_0.!~*'()"), "A-z_0.!~*'()");
  auto decoded = percent_decode_strict("%2Fhome%2Fu%2Fa%20b%2F%C3%B1%23%3F.mp4");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, "/home/u/a b/ñ#?.mp4");
  EXPECT_FALSE(percent_decode_strict("%G0"));
  EXPECT_FALSE(percent_decode_strict("a%00"));
  EXPECT_FALSE(percent_decode_strict("%4"));
  auto a = random_token(), b = random_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace talvo::shell
