#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed answers by path, one
// connection at a time, every request recorded.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvo::testing {

struct HttpAnswer {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  bool content_length = true;  // false: the body ends when the connection closes
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t chunk = 0;  // write the body in pieces of this size (0: at once)
  // The wait after each piece: a few ms lets the client see separate pieces;
  // longer, a peer that trickles. Ends early when the client has gone.
  std::chrono::milliseconds pause{2};
};

struct HttpSeen {
  std::string path;
  std::map<std::string, std::string> headers;  // lower-case names
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  void answer(const std::string& path, HttpAnswer answer);
  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(const std::string& path) const;
  std::vector<HttpSeen> seen() const;

 private:
  void serve();
  void handle(int fd);
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, HttpAnswer> answers_;
  std::vector<HttpSeen> seen_;
  std::thread thread_;
};

}  // namespace talvo::testing
