/*
 * Serves canned HTTP answers from a worker thread that the constructor starts and the destructor
 * joins. The thread accepts a client, reads its request head, records it, looks up the answer by
 * path and sends it whole or in paced pieces before it takes the next client. The answers and the
 * recorded requests are shared with the test's thread under one mutex, and an atomic flag ends
 * both the accept loop and a paced body. An answer has to be set before the client asks, or the
 * client gets a 404.
 */
#include "loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <stdexcept>

namespace talvo::testing {

LoopbackHttpServer::LoopbackHttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so tests running side by side don't collide;
  // getsockname below reads back the one chosen.
  addr.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
    throw std::runtime_error("bind");
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The socket already listens here, so a client can connect as soon as the constructor returns.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // The flag goes up before the shutdown so that the thread, once woken, sees it. The descriptor
  // is closed only after the join, when the thread can no longer use it.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

void LoopbackHttpServer::answer(const std::string& path, HttpAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpSeen> LoopbackHttpServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void LoopbackHttpServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The 100 ms limit brings the loop back to the stop flag even when no client comes.
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    ::close(fd);
  }
}

// False once the client has gone.
static bool write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void LoopbackHttpServer::handle(int fd) {
  std::string request;
  char buf[4096];
  // The head may arrive in several pieces, so it is gathered up to the blank line. A client that
  // leaves earlier is neither recorded nor answered.
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  HttpSeen seen;
  auto line_end = request.find("\r\n");
  auto first = request.substr(0, line_end);
  auto sp1 = first.find(' ');
  auto sp2 = first.find(' ', sp1 + 1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from 4: "/a". A
  // query string stays in the path.
  seen.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = line_end + 2;
  while (true) {
    auto end = request.find("\r\n", pos);
    if (end == pos || end == std::string::npos) break;
    auto line = request.substr(pos, end - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      seen.headers[name] = value;
    }
    pos = end + 2;
  }
  HttpAnswer a;
  {
    // The request is recorded before the reply, so a client holding its answer is already in
    // seen(). The answer is copied so that a slow body doesn't hold the lock.
    std::lock_guard lock(mutex_);
    seen_.push_back(seen);
    auto it = answers_.find(seen.path);
    if (it == answers_.end()) a = HttpAnswer{404, "Not Found", "no such path", true, {}, 0};
    else a = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + a.reason + "\r\nConnection: close\r\n";
  if (a.content_length) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
  for (const auto& [k, v] : a.headers) head += k + ": " + v + "\r\n";
  head += "\r\n";
  write_all(fd, head);
  if (a.chunk == 0) {
    write_all(fd, a.body);
  } else {
    std::string_view body = a.body;
    // A body of 10 bytes with a chunk of 4 goes out as 4, 4 and 2, as substr stops at the end.
    for (std::size_t i = 0; i < body.size() && !stopping_; i += a.chunk) {
      if (!write_all(fd, body.substr(i, a.chunk))) break;
      // Waits in short steps, watching for the client's end (the socket
      // becomes readable when it closes) and for the server's own.
      auto until = std::chrono::steady_clock::now() + a.pause;
      bool gone = false;
      while (!gone && !stopping_ && std::chrono::steady_clock::now() < until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // Only a read of 0 bytes, a hang-up or a socket error means the client has gone; late
        // bytes from it are dropped.
        if (::poll(&p, 1, static_cast<int>(std::clamp<long>(left.count(), 1, 20))) > 0) gone = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0 || (p.revents & (POLLHUP | POLLERR));
      }
      if (gone) break;
    }
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace talvo::testing
