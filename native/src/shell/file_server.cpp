#include "shell/file_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>

#include "shell/pages.hpp"
#include "shell/range.hpp"

namespace talvo::shell {

struct FileServer::Connection {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> done{false};
};

namespace {

constexpr std::size_t kMaxHeader = 16 * 1024;
constexpr std::size_t kMaxConnections = 64;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool equal_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string_view media_type(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kMedia[] = {
      {".mkv", "video/x-matroska"}, {".mov", "video/quicktime"}, {".m4a", "audio/mp4"},
      {".mp3", "audio/mpeg"},       {".wav", "audio/wav"},       {".ogg", "audio/ogg"},
      {".opus", "audio/ogg"},       {".avi", "video/x-msvideo"}, {".ts", "video/mp2t"},
  };
  std::string l = lower(path);
  for (const auto& t : kMedia)
    if (l.size() >= t.ext.size() && l.compare(l.size() - t.ext.size(), t.ext.size(), t.ext) == 0) return t.type;
  return content_type_for(l);
}

struct Request {
  std::string method, target, version;
  std::map<std::string, std::string, std::less<>> headers;
  std::string header(std::string_view name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

std::optional<Request> parse_request(std::string_view head) {
  Request r;
  auto eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  auto sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  r.method = line.substr(0, sp1);
  r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  r.version = line.substr(sp2 + 1);
  std::string_view rest = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
  while (!rest.empty()) {
    auto e = rest.find("\r\n");
    std::string_view h = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
    if (h.empty()) continue;
    auto colon = h.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    r.headers[lower(trim(h.substr(0, colon)))] = std::string(trim(h.substr(colon + 1)));
  }
  return r;
}

std::string status_line(int status) {
  switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 206: return "HTTP/1.1 206 Partial Content\r\n";
    case 400: return "HTTP/1.1 400 Bad Request\r\n";
    case 403: return "HTTP/1.1 403 Forbidden\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 405: return "HTTP/1.1 405 Method Not Allowed\r\n";
    case 416: return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    default: return "HTTP/1.1 500 Internal Server Error\r\n";
  }
}

}  // namespace

Result<std::string> percent_decode_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return Error("escape incompleto");
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return Error("escape no válido");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return Error("byte nulo en la ruta");
    out += c;
  }
  return out;
}

std::string encode_uri_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
    if (keep) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::cerr << "shell: getrandom falló: " << std::strerror(errno) << "\n";
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

FileServer::FileServer(const FileScope& scope, std::string page_origin)
    : scope_(scope), page_origin_(std::move(page_origin)), token_(random_token()) {}

FileServer::~FileServer() { stop(); }

std::string FileServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FileServer::base() const { return origin() + "/" + token_; }
std::string FileServer::url_for(std::string_view path) const { return base() + "/" + encode_uri_component(path); }

Result<void> FileServer::start() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return Error(std::strerror(errno)).context("servidor de archivos");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    Error e = Error(std::strerror(errno)).context("servidor de archivos");
    ::close(listen_fd_);
    listen_fd_ = -1;
    return e;
  }
  port_ = ntohs(addr.sin_port);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  acceptor_ = std::thread([this] { accept_loop(); });
  return ok();
}

void FileServer::stop() {
  if (listen_fd_ < 0) return;
  stopping_ = true;
  uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(wake_fd_, &one, sizeof one);
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lock(mutex_);
    conns.swap(connections_);
  }
  for (auto& c : conns) ::shutdown(c->fd, SHUT_RDWR);
  for (auto& c : conns)
    if (c->thread.joinable()) c->thread.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
  listen_fd_ = wake_fd_ = -1;
}

void FileServer::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done) {
        (*it)->thread.join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    if (connections_.size() >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto conn = std::make_shared<Connection>();
    conn->fd = fd;
    conn->thread = std::thread([this, conn] {
      serve(conn->fd);
      ::shutdown(conn->fd, SHUT_RDWR);
      ::close(conn->fd);
      conn->done = true;
    });
    connections_.push_back(conn);
  }
}

// One connection: requests answered in turn until the peer or we close it.
void FileServer::serve(int fd) {
  std::string buffer;
  const std::string expected_host = "127.0.0.1:" + std::to_string(port_);
  while (!stopping_) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHeader) return;
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    auto req = parse_request(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end + 4);

    auto reply = [&](int status, std::string_view text) {
      std::string head = status_line(status) + "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                         std::to_string(text.size()) + "\r\nCache-Control: no-store\r\n\r\n";
      return send_all(fd, head) && send_all(fd, text);
    };
    if (!req) {
      reply(400, "bad request");
      return;
    }
    // Requests with bodies are never ours; refusing them keeps the framing simple.
    if (!req->header("content-length").empty() || !req->header("transfer-encoding").empty()) {
      reply(400, "bad request");
      return;
    }
    bool keep_alive = lower(req->header("connection")) != "close" && req->version == "HTTP/1.1";
    bool head_only = req->method == "HEAD";
    if (req->method != "GET" && !head_only) {
      reply(405, "method not allowed");
      return;
    }
    if (req->header("host") != expected_host) {
      reply(403, "forbidden");
      return;
    }
    std::string origin = req->header("origin");
    if (!origin.empty() && origin != page_origin_) {
      reply(403, "forbidden");
      return;
    }
    std::string_view target = req->target;
    if (auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);
    const std::string prefix = "/" + token_ + "/";
    if (target.size() < prefix.size() || !equal_secret(target.substr(0, prefix.size()), prefix)) {
      reply(403, "forbidden");
      return;
    }
    auto path = percent_decode_strict(target.substr(prefix.size()));
    if (!path) {
      if (!reply(400, "bad request") || !keep_alive) return;
      continue;
    }
    auto decision = scope_.decide(*path);
    if (decision.verdict != FileScope::Verdict::Allowed) {
      bool missing = decision.verdict == FileScope::Verdict::Missing;
      if (!reply(missing ? 404 : 403, missing ? "not found" : "forbidden") || !keep_alive) return;
      continue;
    }
    int file = ::open(decision.file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (file >= 0) ::close(file);
      if (!reply(404, "not found") || !keep_alive) return;
      continue;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    auto range = parse_range(req->header("range"), size);
    if (range.kind == RangeRequest::Kind::Unsatisfiable) {
      ::close(file);
      std::string head = status_line(416) + "Content-Range: bytes */" + std::to_string(size) +
                         "\r\nContent-Length: 0\r\n\r\n";
      if (!send_all(fd, head) || !keep_alive) return;
      continue;
    }
    uint64_t first = 0, count = size;
    std::string head;
    if (range.kind == RangeRequest::Kind::Partial) {
      first = range.first;
      count = range.last - range.first + 1;
      head = status_line(206) + "Content-Range: bytes " + std::to_string(range.first) + "-" +
             std::to_string(range.last) + "/" + std::to_string(size) + "\r\n";
    } else {
      head = status_line(200);
    }
    head += "Content-Type: " + std::string(media_type(decision.file.native())) +
            "\r\nContent-Length: " + std::to_string(count) +
            "\r\nAccept-Ranges: bytes\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: " + page_origin_ +
            "\r\nX-Content-Type-Options: nosniff\r\n";
    if (!keep_alive) head += "Connection: close\r\n";
    head += "\r\n";
    bool sent = send_all(fd, head);
    off_t offset = static_cast<off_t>(first);
    uint64_t left = head_only ? 0 : count;
    while (sent && left > 0) {
      ssize_t n = ::sendfile(fd, file, &offset, static_cast<std::size_t>(std::min<uint64_t>(left, 1 << 20)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) sent = false;
      else left -= static_cast<uint64_t>(n);
    }
    ::close(file);
    if (!sent || !keep_alive) return;
  }
}

}  // namespace talvo::shell
