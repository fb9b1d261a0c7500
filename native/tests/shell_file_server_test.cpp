/*
 * Runs a real file server on the loopback address and talks to it over raw sockets, checking what
 * it serves, what it refuses and how it copes with clients that stall or leave. The fixture makes
 * a temporary folder with an allowed and a forbidden part, allows the first in a FileScope and
 * starts the server on that scope. Simple requests go through get() or exchange(), which read
 * until the server closes; tests that need control over timing or keep a connection open use
 * Client. Limits are shortened by restarting the server, which has to happen before any client
 * connects.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "shell/file_server.hpp"

namespace talvo::shell {
namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;

// One client socket on the loopback server. Reads give up after 30 s, so a
// server that never answers fails the test instead of hanging it.
class Client {
 public:
  // The receive buffer is set before connecting, so the small window already applies when the
  // connection is set up.
  explicit Client(uint16_t port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Small enough that an unread answer fills it at once.
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    // On a time-out recv returns -1, which ends the read loops below just as a closed connection
    // does.
    timeval tv{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  // A copy would close the same descriptor twice, possibly after the number had been given to
  // another socket.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // MSG_NOSIGNAL turns a connection the server has closed into a false result; otherwise SIGPIPE
  // could end the whole test process.
  bool send(std::string_view data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Everything until the server closes (or 30 s pass without a byte).
  std::string read_all() {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  // One answer: its head and a body of its Content-Length.
  std::string read_answer() {
    // The head is read one byte at a time so that nothing past the blank line is taken. The body
    // can then be read by its exact length, and a following answer stays in the socket.
    std::string out;
    char c;
    while (out.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) out += c;
    auto at = out.find("Content-Length: ");
    // 16 is the length of "Content-Length: ". The number ends at the carriage return, and an
    // answer without the header is taken to have no body.
    size_t length = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
    std::string body(length, '\0');
    size_t got = 0;
    ssize_t n;
    while (got < length && (n = ::recv(fd_, body.data() + got, length - got, 0)) > 0) got += static_cast<size_t>(n);
    // If the connection ended early, only the bytes that came are returned, not the zero padding.
    return out + body.substr(0, got);
  }
  // Whether the server ends the connection within `limit`, whatever it sent before.
  bool ended_within(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    for (;;) {
      // The remaining time is worked out afresh on each round, so a server that keeps sending
      // cannot stretch the limit.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      // Zero is an orderly close, and an error such as a reset counts as an end too. EAGAIN and
      // EINTR only mean that nothing could be read this time.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Room for the hundreds of sockets these tests open on both ends.
void raise_descriptor_limit() {
  rlimit r{};
  ::getrlimit(RLIMIT_NOFILE, &r);
  // A process may raise its soft limit up to the hard one without extra rights.
  r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &r);
}

// Holds one server and its folder for each test. The scope is shared with the running server, so
// what a test allows or holds in it takes effect on later requests.
class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpWith({}); }
  void SetUpWith(FileServer::Limits limits) {
    server = std::make_unique<FileServer>(scope, "app://localhost", limits);
    // The process id and test name keep tests that run side by side out of each other's folders.
    root = fs::temp_directory_path() / ("files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    std::string content;
    // The byte at offset i is the letter number i modulo 26, so the expected text of any range can
    // be worked out from its offsets.
    for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
    std::ofstream(root / "in" / "clip 1.mp4", std::ios::binary) << content;
    std::ofstream(root / "out" / "secret.txt") << "secret";
    ASSERT_TRUE(scope.allow_directory(root / "in"));
    ASSERT_TRUE(server->start());
    // Read only after the start, and used for the Host header, which must name this exact address
    // and port.
    host = "127.0.0.1:" + std::to_string(server->port());
  }
  // The folder is emptied and built again and the host text is replaced, so clients, files and
  // URLs have to be made after this call.
  void restart_with(FileServer::Limits limits) {
    server->stop();
    SetUpWith(limits);
  }
  void TearDown() override {
    // A test may have stopped the server already, so stop() has to bear a second call.
    server->stop();
    fs::remove_all(root);
  }

  // Sends raw request text; returns everything the server answered until it closed.
  std::string exchange(const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    // Ends only when the server closes, so a request that would leave the connection open must
    // carry "Connection: close".
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
  }
  // The extra text goes in just before the blank line that ends the head, so each header in it
  // needs its own line ending.
  std::string get(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return exchange(method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + extra +
                    "\r\n");
  }
  // The slashes of the path are encoded as well, which leaves the whole path as one segment after
  // the token.
  std::string path_url(const fs::path& p) { return "/" + server->token() + "/" + encode_uri_component(p.string()); }
  std::string request(const fs::path& p, bool close = true) {
    return "GET " + path_url(p) + " HTTP/1.1\r\nHost: " + host + "\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
  }
  // A file far larger than any socket buffer, without taking the disk.
  fs::path large_file() {
    fs::path p = root / "in" / "large.mp4";
    std::ofstream(p, std::ios::binary).put('x');
    // Growing the one-byte file to 1 GiB leaves a hole that reads as zeros. The byte is written
    // first because resizing needs an existing file.
    fs::resize_file(p, 1ull << 30);
    return p;
  }
  static std::string status(const std::string& response) { return response.substr(0, response.find("\r\n")); }
  // Needs an answer with a complete head, since the body is found by the first blank line.
  static std::string body(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

  fs::path root;
  // Declared before the server, so it is destroyed after it and outlives the server's use of it.
  FileScope scope;
  std::unique_ptr<FileServer> server;
  std::string host;
};

TEST_F(FileServerTest, ServesAllowedFilesWholeAndByRange) {
  auto whole = get(path_url(root / "in" / "clip 1.mp4"));
  EXPECT_EQ(status(whole), "HTTP/1.1 200 OK");
  EXPECT_NE(whole.find("Content-Type: video/mp4\r\n"), std::string::npos);
  EXPECT_NE(whole.find("Accept-Ranges: bytes\r\n"), std::string::npos);
  EXPECT_EQ(body(whole).size(), 1000u);

  // Both ends of a range are included, so 26-30 is five bytes. Offset 26 is a multiple of 26 and
  // starts at a.
  auto part = get(path_url(root / "in" / "clip 1.mp4"), "Range: bytes=26-30\r\n");
  EXPECT_EQ(status(part), "HTTP/1.1 206 Partial Content");
  EXPECT_NE(part.find("Content-Range: bytes 26-30/1000\r\n"), std::string::npos);
  EXPECT_EQ(body(part), "abcde");

  // The last two bytes are at 998 and 999; 998 modulo 26 is 10, which gives k and then l.
  auto tail = get(path_url(root / "in" / "clip 1.mp4"), "Range: bytes=-2\r\n");
  EXPECT_EQ(body(tail), "kl");

  // Offset 1000 is one past the last byte, so nothing can be served, and the answer names the full
  // size instead.
  auto beyond = get(path_url(root / "in" / "clip 1.mp4"), "Range: bytes=1000-\r\n");
  EXPECT_EQ(status(beyond), "HTTP/1.1 416 Range Not Satisfiable");
  EXPECT_NE(beyond.find("Content-Range: bytes */1000\r\n"), std::string::npos);

  // HEAD must announce the same length as GET while sending no body.
  auto head = get(path_url(root / "in" / "clip 1.mp4"), "", "HEAD");
  EXPECT_EQ(status(head), "HTTP/1.1 200 OK");
  EXPECT_NE(head.find("Content-Length: 1000\r\n"), std::string::npos);
  EXPECT_EQ(body(head), "");
}

TEST_F(FileServerTest, RefusesWhatIsNotOursToServe) {
  const std::string clip = path_url(root / "in" / "clip 1.mp4");
  // Despite its name, request holds the full answer: the exchanges all run while the table is
  // built, and the loop only compares status lines.
  struct Case {
    std::string name, request, status;
  } cases[] = {
      {"outside the scope", get(path_url(root / "out" / "secret.txt")), "HTTP/1.1 403 Forbidden"},
      {"traversal", get(path_url(root / "in" / ".." / "out" / "secret.txt")), "HTTP/1.1 403 Forbidden"},
      {"encoded traversal", get("/" + server->token() + "/" + encode_uri_component((root / "in").string()) + "%2F..%2Fout%2Fsecret.txt"), "HTTP/1.1 403 Forbidden"},
      {"missing inside", get(path_url(root / "in" / "none.mp4")), "HTTP/1.1 404 Not Found"},
      {"a folder", get(path_url(root / "in")), "HTTP/1.1 404 Not Found"},
      {"no token", get("/" + encode_uri_component((root / "in" / "clip 1.mp4").string())), "HTTP/1.1 403 Forbidden"},
      {"wrong token", get("/" + std::string(64, '0') + "/" + encode_uri_component((root / "in" / "clip 1.mp4").string())), "HTTP/1.1 403 Forbidden"},
      {"foreign origin", get(clip, "Origin: https://example.com\r\n"), "HTTP/1.1 403 Forbidden"},
      {"our origin", get(clip, "Origin: app://localhost\r\n"), "HTTP/1.1 200 OK"},
      {"other host name", exchange("GET " + clip + " HTTP/1.1\r\nHost: localhost:" + std::to_string(server->port()) + "\r\nConnection: close\r\n\r\n"), "HTTP/1.1 403 Forbidden"},
      {"no host", exchange("GET " + clip + " HTTP/1.1\r\nConnection: close\r\n\r\n"), "HTTP/1.1 403 Forbidden"},
      {"post", get(clip, "", "POST"), "HTTP/1.1 405 Method Not Allowed"},
      {"bad escape", get("/" + server->token() + "/%2Ftmp%2"), "HTTP/1.1 400 Bad Request"},
      {"nul byte", get("/" + server->token() + "/%2Ftmp%00x"), "HTTP/1.1 400 Bad Request"},
      {"garbage", exchange("NONSENSE\r\n\r\n"), "HTTP/1.1 403 Forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status(c.request), c.status);
  }
}

// While the scope is held (the library's files are still being read at
// start), a file that is not allowed yet is answered once the hold ends: with
// the file when it was allowed meanwhile, refused when it was not. Allowed
// files never wait.
TEST_F(FileServerTest, RequestsOutsideTheScopeWaitWhileItIsHeld) {
  std::ofstream(root / "out" / "old clip.mp4") << "old";
  // The hold lasts as long as this object, and resetting it below lets the waiting requests be
  // decided.
  auto hold = scope.hold();
  EXPECT_EQ(status(get(path_url(root / "in" / "clip 1.mp4"))), "HTTP/1.1 200 OK");

  // Each request blocks until it is answered, so both need their own thread while this one changes
  // the scope.
  auto later = std::async(std::launch::async, [&] { return get(path_url(root / "out" / "old clip.mp4")); });
  auto refused = std::async(std::launch::async, [&] { return get(path_url(root / "out" / "secret.txt")); });
  // Both still wait: nothing has come back while the hold lives.
  EXPECT_EQ(later.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(refused.wait_for(0ms), std::future_status::timeout);
  // Must come before the hold ends, or this file would be refused just like the other one.
  ASSERT_TRUE(scope.allow_file(root / "out" / "old clip.mp4"));
  hold.reset();
  auto got = later.get();
  EXPECT_EQ(status(got), "HTTP/1.1 200 OK");
  EXPECT_EQ(body(got), "old");
  EXPECT_EQ(status(refused.get()), "HTTP/1.1 403 Forbidden");
  // Settled: a refusal is immediate again.
  EXPECT_EQ(status(get(path_url(root / "out" / "secret.txt"))), "HTTP/1.1 403 Forbidden");
}

TEST_F(FileServerTest, KeepsTheConnectionForSeveralRequests) {
  const std::string clip = path_url(root / "in" / "clip 1.mp4");
  // Both requests go out in a single send, so the server must keep the bytes it read past the
  // first head. Only the second asks to close, which lets exchange() return after both answers.
  auto both = exchange("GET " + clip + " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=0-1\r\n\r\n" + "GET " + clip +
                       " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=2-3\r\nConnection: close\r\n\r\n");
  auto first = both.find("HTTP/1.1 206"), second = both.find("HTTP/1.1 206", first + 1);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_NE(both.find("\r\n\r\nab"), std::string::npos);
  EXPECT_NE(both.find("\r\n\r\ncd"), std::string::npos);
}

TEST_F(FileServerTest, KeepsAnIdleConnectionForTheNextRequest) {
  Client c(server->port());
  const fs::path clip = root / "in" / "clip 1.mp4";
  // Without the close header the server leaves the connection open, so the answer is read by its
  // length and not up to the end.
  ASSERT_TRUE(c.send(request(clip, false)));
  EXPECT_EQ(status(c.read_answer()), "HTTP/1.1 200 OK");
  std::this_thread::sleep_for(300ms);  // handed back to the gate between requests
  ASSERT_TRUE(c.send(request(clip, false)));
  auto second = c.read_answer();
  EXPECT_EQ(status(second), "HTTP/1.1 200 OK");
  EXPECT_EQ(body(second).size(), 1000u);
}

// Local programs without the token: idle sockets by the hundred and clients
// that send their head a byte at a time never keep the page waiting.
TEST_F(FileServerTest, IdleAndSlowClientsWithoutTheTokenDoNotDelayARequest) {
  raise_descriptor_limit();
  std::vector<std::unique_ptr<Client>> idle;
  // With the 20 slow ones this makes 520 connections, or 1040 descriptors in this process, as the
  // server's ends live here too.
  for (int i = 0; i < 500; ++i) idle.push_back(std::make_unique<Client>(server->port()));
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 20; ++i) slow.push_back(std::make_unique<Client>(server->port()));
  std::atomic<bool> done{false};
  std::thread loris([&] {
    const std::string head = "GET /clip.mp4 HTTP/1.1\r\nHost: " + host + "\r\nX-Pad: ";
    for (size_t i = 0; !done; ++i) {
      // Once the head text is used up, the padding header goes on with more letters, so the blank
      // line that would end the head never comes.
      for (auto& c : slow) c->send(std::string(1, i < head.size() ? head[i] : 'a'));
      std::this_thread::sleep_for(50ms);
    }
  });
  auto answer = exchange(request(root / "in" / "clip 1.mp4"));
  // The thread uses the clients and flags of this function, so it is stopped and joined before
  // anything is checked or destroyed.
  done = true;
  loris.join();
  EXPECT_EQ(status(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(body(answer).size(), 1000u);
}

TEST_F(FileServerTest, AWrongTokenEndsTheConnectionAtOnce) {
  // A head time-out far beyond the wait below: only the token check can end them.
  restart_with({.head_timeout = 120s});
  const std::string wrong(64, '0');
  // Each text settles the question before a full head has arrived, so the server has to judge
  // while it is still reading.
  struct Case {
    std::string name, sent;
  } cases[] = {
      {"wrong token, head unfinished", "GET /" + wrong + "/x"},
      {"no token, line ended", "GET /clip.mp4 HTTP/1.1\r\n"},
      {"not a request line", "\x16\x03\x01\x02\x00\x01"},
      {"a method name without end", std::string(40, 'G')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(server->port());
    ASSERT_TRUE(client.send(c.sent));
    EXPECT_TRUE(client.ended_within(20s));
  }
  // A partly sent token is not judged before all of it has come: the answer
  // must not tell a client how many of its first characters were right.
  Client partial(server->port());
  ASSERT_TRUE(partial.send("GET /" + server->token().substr(0, 10)));
  EXPECT_FALSE(partial.ended_within(500ms));
  // Adds 54 characters to the 10 already sent, which completes a token of 64, and the slash ends
  // it. Only now can it be compared and refused.
  ASSERT_TRUE(partial.send(wrong.substr(10) + "/"));
  EXPECT_TRUE(partial.ended_within(20s));
}

TEST_F(FileServerTest, AHeadThatNeverEndsIsCutOff) {
  // Both limits are short because the clients below hit different ones: two never finish a head,
  // while the third sits idle after a complete answer.
  restart_with({.head_timeout = 300ms, .idle_timeout = 300ms});
  Client idle(server->port());
  Client slow(server->port());
  Client kept(server->port());
  ASSERT_TRUE(kept.send(request(root / "in" / "clip 1.mp4", false)));
  EXPECT_EQ(status(kept.read_answer()), "HTTP/1.1 200 OK");
  // The token right, then a byte every 50 ms: bytes keep coming, the head never ends.
  std::atomic<bool> done{false};
  // The gaps of 50 ms are far below the limit of 300 ms, so a limit that started again with each
  // byte would never fire. It has to count for the head as a whole.
  std::thread dribble([&] {
    const std::string line = "GET " + path_url(root / "in" / "clip 1.mp4") + " HTTP/1.1\r\nX-Pad: ";
    // Sending fails once the server has closed the connection, which also ends this loop.
    for (size_t i = 0; !done && slow.send(std::string(1, i < line.size() ? line[i] : 'a')); ++i)
      std::this_thread::sleep_for(50ms);
  });
  EXPECT_TRUE(idle.ended_within(20s));
  EXPECT_TRUE(slow.ended_within(20s));
  EXPECT_TRUE(kept.ended_within(20s));
  done = true;
  dribble.join();
}

// Clients with the token that ask for a large file and never read it.
TEST_F(FileServerTest, UnreadAnswersDoNotKeepARequestWaiting) {
  raise_descriptor_limit();
  const fs::path large = large_file();
  std::vector<std::unique_ptr<Client>> stalled;
  // Each answer of 1 GiB meets a client buffer of about 4 KiB, so none can finish. If every one of
  // them held a worker for good, the small request below would never get its turn.
  for (int i = 0; i < 80; ++i) {
    stalled.push_back(std::make_unique<Client>(server->port(), 4096));
    ASSERT_TRUE(stalled.back()->send(request(large)));
  }
  auto answer = exchange(request(root / "in" / "clip 1.mp4"));
  EXPECT_EQ(status(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(body(answer).size(), 1000u);
}

TEST_F(FileServerTest, APeerThatLeavesMidAnswerHarmsNothing) {
  const fs::path large = large_file();
  for (int i = 0; i < 8; ++i) {
    Client leaving(server->port(), 4096);
    ASSERT_TRUE(leaving.send(request(large)));
    char some[1024];
    // Waits for the first bytes, so the client leaves while the answer is under way and not before
    // it began.
    ASSERT_GT(::recv(leaving.fd(), some, sizeof some, 0), 0);
  }  // closed with most of the answer unsent
  // Gives the server time to run into the closed sockets. It shares this process, so a SIGPIPE
  // from such a write would end the test run itself.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(status(get(path_url(root / "in" / "clip 1.mp4"))), "HTTP/1.1 200 OK");
}

TEST_F(FileServerTest, AnAnswerNobodyReadsEndsAfterTheWriteTimeout) {
  restart_with({.write_timeout = 300ms});
  const fs::path large = large_file();
  Client stalled(server->port(), 4096);
  ASSERT_TRUE(stalled.send(request(large)));
  std::this_thread::sleep_for(2s);  // well past the time-out, reading nothing
  // Collects what was already on its way before the cut. The head went out before the buffers
  // filled, so the status is still 200.
  auto got = stalled.read_all();
  EXPECT_EQ(status(got), "HTTP/1.1 200 OK");
  EXPECT_LT(got.size(), size_t{1} << 30);  // cut off, not finished
}

TEST_F(FileServerTest, ServesRegularFilesOnlyAndNeverBlocksOnAFifo) {
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // Its name looks like a clip, so the server has to check the kind of file.
  ASSERT_EQ(::mkfifo((root / "in" / "x.mp4").c_str(), 0600), 0);
  // The link lies inside the allowed folder but leads out of it, and the device behind it would
  // deliver bytes without end.
  fs::create_directory_symlink("/dev", root / "in" / "devices");
  struct Case {
    std::string name;
    fs::path path;
  } cases[] = {
      {"a FIFO", root / "in" / "x.mp4"},
      {"a device through a link", root / "in" / "devices" / "zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = exchange(request(c.path));
    // Either refusal will do: what matters is that an answer comes and that no content is served.
    EXPECT_TRUE(status(answer) == "HTTP/1.1 404 Not Found" || status(answer) == "HTTP/1.1 403 Forbidden") << answer;
  }
  // The page's own requests still work afterwards.
  EXPECT_EQ(status(get(path_url(root / "in" / "clip 1.mp4"))), "HTTP/1.1 200 OK");
}

TEST_F(FileServerTest, StoppingDoesNotWaitForConnectionsBeingServed) {
  raise_descriptor_limit();
  const fs::path large = large_file();
  ASSERT_EQ(::mkfifo((root / "in" / "x.mp4").c_str(), 0600), 0);
  std::vector<std::unique_ptr<Client>> clients;
  // The clients are put into three different waits: 40 with an answer they do not read, 4 asking
  // for a FIFO, and 40 whose head breaks off after the path.
  for (int i = 0; i < 40; ++i) {
    clients.push_back(std::make_unique<Client>(server->port(), 4096));
    ASSERT_TRUE(clients.back()->send(request(large)));
  }
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<Client>(server->port()));
    // Not asking to close keeps the server from ending these connections merely because the client
    // wished it.
    ASSERT_TRUE(clients.back()->send(request(root / "in" / "x.mp4", false)));
  }
  for (int i = 0; i < 40; ++i) {
    clients.push_back(std::make_unique<Client>(server->port()));
    clients.back()->send("GET " + path_url(large));
  }
  std::this_thread::sleep_for(200ms);  // all of them taken in and being served
  // Run on another thread so that the wait can be limited; a direct call that hung would never
  // reach a check.
  auto stopped = std::async(std::launch::async, [&] { server->stop(); });
  ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
  // Stopping must also close the connections it did not wait for, or the clients would be left
  // hanging.
  for (auto& c : clients) EXPECT_TRUE(c->ended_within(20s));
}

TEST(FileServerUrls, EncodingMatchesThePageAndTokensDiffer) {
  EXPECT_EQ(encode_uri_component("/home/u/a b/ñ#?.mp4"), "%2Fhome%2Fu%2Fa%20b%2F%C3%B1%23%3F.mp4");
  // These marks stay as they are, as in the encodeURIComponent function of JavaScript, so both
  // sides build the same URL for a path.
  EXPECT_EQ(encode_uri_component("A-z_0.!~*'()"), "A-z_0.!~*'()");
  auto decoded = percent_decode_strict("%2Fhome%2Fu%2Fa%20b%2F%C3%B1%23%3F.mp4");
  // A fatal check, because the value is read on the next line.
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, "/home/u/a b/ñ#?.mp4");
  // The strict decoder gives no value for digits that are not hex, for an encoded NUL, which would
  // cut a path short in C calls, and for an escape that breaks off.
  EXPECT_FALSE(percent_decode_strict("%G0"));
  EXPECT_FALSE(percent_decode_strict("a%00"));
  EXPECT_FALSE(percent_decode_strict("%4"));
  auto a = random_token(), b = random_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace talvo::shell
