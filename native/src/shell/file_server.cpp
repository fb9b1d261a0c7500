#include "shell/file_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "shell/pages.hpp"
#include "shell/range.hpp"

namespace talvo::shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHeader = 16 * 1024;
// Longer than any method name; a request line that starts otherwise is not ours.
constexpr std::size_t kMaxMethod = 16;
// Connections taken from the listening socket in one turn of the gate.
constexpr int kAcceptBurst = 256;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

bool equal_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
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


// What the gate and the serving threads share. Every serving thread holds it,
// so it outlives a stopped server while a thread still ends its work.
struct FileServer::Shared {
  // One connection being answered.
  struct Slot {
    explicit Slot(int socket) : fd(socket) {}
    const int fd;
    std::atomic<Clock::rep> last_progress{Clock::now().time_since_epoch().count()};
    std::mutex mutex;
    bool finished = false;  // the thread no longer answers on fd (it may hand it back)
    bool evicted = false;   // told to give up its slot

    void progressed() { last_progress = Clock::now().time_since_epoch().count(); }
    // Wakes the thread from whatever it waits for on the socket.
    void cut() {
      std::lock_guard lock(mutex);
      if (finished) return;
      evicted = true;
      ::shutdown(fd, SHUT_RDWR);
    }
  };
  // A kept connection handed back to the gate between requests.
  struct Kept {
    int fd;
    std::string buffer;
  };

  std::string token;
  std::string page_origin;
  std::string expected_host;
  std::string target_prefix;  // "/" + token + "/"
  Limits limits;
  int wake_fd = -1;

  std::mutex scope_mutex;
  const FileScope* scope = nullptr;  // null once stopped

  std::mutex mutex;  // guards everything below
  bool stopping = false;
  std::list<std::shared_ptr<Slot>> serving;
  std::vector<Kept> kept;

  void wake() {
    uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wake_fd, &one, sizeof one);
  }
};

namespace {

using Slot = FileServer::Shared::Slot;

// Waits until the socket can take more (`out`) or has something to read;
// false on a time-out, an error or a socket shut down by a stop or eviction.
bool wait_ready(int fd, bool out, std::chrono::milliseconds timeout) {
  pollfd p{fd, static_cast<short>(out ? POLLOUT : POLLIN), 0};
  for (;;) {
    int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & (out ? POLLOUT : POLLIN)) && !(p.revents & (POLLERR | POLLNVAL));
  }
}

// Everything or nothing more: the peer must take some of it within the write
// time-out each time the socket is full.
bool send_all(int fd, std::string_view data, Slot& slot, std::chrono::milliseconds timeout) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      slot.progressed();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, true, timeout)) continue;
    return false;
  }
  return true;
}

// Read and sent in pieces rather than with sendfile(2), which raises SIGPIPE
// in the whole program when the peer has gone.
bool send_file(int fd, int file, uint64_t first, uint64_t count, Slot& slot, std::chrono::milliseconds timeout) {
  std::vector<char> buffer(std::min<uint64_t>(count, 256 * 1024));
  while (count > 0) {
    ssize_t n = ::pread(file, buffer.data(), std::min<uint64_t>(count, buffer.size()), static_cast<off_t>(first));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or the file shorter than it was
    if (!send_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n)), slot, timeout)) return false;
    first += static_cast<uint64_t>(n);
    count -= static_cast<uint64_t>(n);
  }
  return true;
}

// The file at `path` opened for reading, only when it is a regular file. A
// FIFO would block the opening until a writer comes, and opening a device may
// act on it, so neither is ever opened for reading: the path is first opened
// as a bare handle, checked, and the very file checked reopened through it.
int open_regular(const std::filesystem::path& path, struct stat& st) {
  int handle = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (handle < 0) return -1;
  if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(handle);
    return -1;
  }
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
  int fd = ::open(self, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // Without /proc, by name again; O_NONBLOCK still keeps a FIFO put there
  // meanwhile from blocking, and the check below refuses it.
  if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  ::close(handle);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// How long a request that the scope would refuse waits for the allowances
// still on their way (the library's files, read at start in well under this).
constexpr std::chrono::seconds kUnsettledScopeWait{30};

std::optional<FileScope::Decision> decide(FileServer::Shared& shared, std::string_view path) {
  std::shared_ptr<const FileScope::Holds> holds;
  {
    std::lock_guard lock(shared.scope_mutex);
    if (!shared.scope) return std::nullopt;
    holds = shared.scope->holds();
    // Settled before deciding: a refusal then is final.
    bool settled = holds->settled();
    auto decision = shared.scope->decide(path);
    if (settled || decision.verdict == FileScope::Verdict::Allowed) return decision;
  }
  (void)holds->wait(kUnsettledScopeWait);
  std::lock_guard lock(shared.scope_mutex);
  if (!shared.scope) return std::nullopt;
  return shared.scope->decide(path);
}

// Answers one request whose head is complete. True when the connection may
// carry another request.
bool answer(FileServer::Shared& shared, Slot& slot, std::string_view head) {
  const int fd = slot.fd;
  const auto timeout = shared.limits.write_timeout;
  auto req = parse_request(head);
  auto reply = [&](int status, std::string_view text) {
    std::string out = status_line(status) + "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                      std::to_string(text.size()) + "\r\nCache-Control: no-store\r\n\r\n";
    out += text;
    return send_all(fd, out, slot, timeout);
  };
  if (!req) {
    reply(400, "bad request");
    return false;
  }
  // Requests with bodies are never ours; refusing them keeps the framing simple.
  if (!req->header("content-length").empty() || !req->header("transfer-encoding").empty()) {
    reply(400, "bad request");
    return false;
  }
  const bool keep_alive = lower(req->header("connection")) != "close" && req->version == "HTTP/1.1";
  const bool head_only = req->method == "HEAD";
  if (req->method != "GET" && !head_only) {
    reply(405, "method not allowed");
    return false;
  }
  if (req->header("host") != shared.expected_host) {
    reply(403, "forbidden");
    return false;
  }
  std::string origin = req->header("origin");
  if (!origin.empty() && origin != shared.page_origin) {
    reply(403, "forbidden");
    return false;
  }
  std::string_view target = req->target;
  if (auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);
  // The gate saw the token already; the prefix is checked again all the same.
  if (target.size() < shared.target_prefix.size() ||
      !equal_secret(target.substr(0, shared.target_prefix.size()), shared.target_prefix)) {
    reply(403, "forbidden");
    return false;
  }
  auto path = percent_decode_strict(target.substr(shared.target_prefix.size()));
  if (!path) return reply(400, "bad request") && keep_alive;
  auto decision = decide(shared, *path);
  if (!decision) return false;  // stopped
  if (decision->verdict != FileScope::Verdict::Allowed) {
    bool missing = decision->verdict == FileScope::Verdict::Missing;
    return reply(missing ? 404 : 403, missing ? "not found" : "forbidden") && keep_alive;
  }
  struct stat st {};
  int file = open_regular(decision->file, st);
  if (file < 0) return reply(404, "not found") && keep_alive;

  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto range = parse_range(req->header("range"), size);
  if (range.kind == RangeRequest::Kind::Unsatisfiable) {
    ::close(file);
    std::string out = status_line(416) + "Content-Range: bytes */" + std::to_string(size) +
                      "\r\nContent-Length: 0\r\n\r\n";
    return send_all(fd, out, slot, timeout) && keep_alive;
  }
  uint64_t first = 0, count = size;
  std::string out;
  if (range.kind == RangeRequest::Kind::Partial) {
    first = range.first;
    count = range.last - range.first + 1;
    out = status_line(206) + "Content-Range: bytes " + std::to_string(range.first) + "-" +
          std::to_string(range.last) + "/" + std::to_string(size) + "\r\n";
  } else {
    out = status_line(200);
  }
  out += "Content-Type: " + std::string(media_type(decision->file.native())) +
         "\r\nContent-Length: " + std::to_string(count) +
         "\r\nAccept-Ranges: bytes\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: " +
         shared.page_origin + "\r\nX-Content-Type-Options: nosniff\r\n";
  if (!keep_alive) out += "Connection: close\r\n";
  out += "\r\n";
  bool sent = send_all(fd, out, slot, timeout) && (head_only || send_file(fd, file, first, count, slot, timeout));
  ::close(file);
  return sent && keep_alive;
}

void close_connection(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// A serving thread: one request answered, then the connection goes back to
// the gate for the next one, or is closed.
void serve(std::shared_ptr<FileServer::Shared> shared, std::shared_ptr<Slot> slot, std::string buffer) {
  std::size_t end = buffer.find("\r\n\r\n");
  bool keep = answer(*shared, *slot, std::string_view(buffer).substr(0, end));
  bool evicted;
  {
    std::lock_guard lock(slot->mutex);
    slot->finished = true;
    evicted = slot->evicted;
  }
  std::lock_guard lock(shared->mutex);
  shared->serving.remove(slot);
  if (keep && !evicted && !shared->stopping) {
    shared->kept.push_back({slot->fd, buffer.substr(end + 4)});
    shared->wake();
    return;
  }
  close_connection(slot->fd);
}

// Gives the connection a serving thread. With every slot taken, the slot
// that has made no progress for longest is cut first: an unread answer never
// keeps a request of the page waiting.
void start_serving(const std::shared_ptr<FileServer::Shared>& shared, int fd, std::string buffer) {
  auto slot = std::make_shared<Slot>(fd);
  {
    std::lock_guard lock(shared->mutex);
    if (shared->stopping) {
      close_connection(fd);
      return;
    }
    std::size_t active = 0;
    std::shared_ptr<Slot> stalest;
    for (const auto& s : shared->serving) {
      std::lock_guard slot_lock(s->mutex);
      if (s->evicted || s->finished) continue;
      ++active;
      if (!stalest || s->last_progress < stalest->last_progress) stalest = s;
    }
    if (stalest && active >= shared->limits.max_serving) stalest->cut();
    shared->serving.push_back(slot);
  }
  try {
    std::thread(serve, shared, slot, std::move(buffer)).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(shared->mutex);
    shared->serving.remove(slot);
    close_connection(fd);
  }
}

enum class LineVerdict { Undecided, Refused, Accepted };

// Whether the request line begins "METHOD /<token>/". The token is compared
// only once all of it has arrived, and in one piece: a connection dropped at
// the first wrong character would let a client find it out one by one.
LineVerdict judge_line(std::string_view buffer, std::string_view target_prefix) {
  std::size_t i = 0;
  while (i < buffer.size() && i <= kMaxMethod && buffer[i] >= 'A' && buffer[i] <= 'Z') ++i;
  if (i > kMaxMethod) return LineVerdict::Refused;
  if (i == buffer.size()) return LineVerdict::Undecided;
  if (i == 0 || buffer[i] != ' ') return LineVerdict::Refused;
  std::string_view target = buffer.substr(i + 1);
  if (target.size() < target_prefix.size()) {
    bool line_ended = target.find_first_of(" \r\n") != std::string_view::npos;
    return line_ended ? LineVerdict::Refused : LineVerdict::Undecided;
  }
  return equal_secret(target.substr(0, target_prefix.size()), target_prefix) ? LineVerdict::Accepted
                                                                              : LineVerdict::Refused;
}

// A connection at the gate: its request line not yet judged, or its head not
// yet complete.
struct Waiting {
  int fd;
  std::string buffer;
  Clock::time_point deadline;
  bool between_requests = false;  // a kept connection that has sent nothing yet
};

}  // namespace

FileServer::FileServer(const FileScope& scope, std::string page_origin, Limits limits)
    : token_(random_token()), shared_(std::make_shared<Shared>()) {
  shared_->token = token_;
  shared_->page_origin = std::move(page_origin);
  shared_->target_prefix = "/" + token_ + "/";
  shared_->limits = limits;
  shared_->scope = &scope;
}

FileServer::~FileServer() { stop(); }

std::string FileServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FileServer::base() const { return origin() + "/" + token_; }
std::string FileServer::url_for(std::string_view path) const { return base() + "/" + encode_uri_component(path); }

Result<void> FileServer::start() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return Error(std::strerror(errno)).context("servidor de archivos");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // A deep backlog: connections that flood in wait there, not in our pool,
  // and the gate takes them in bursts.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, SOMAXCONN) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    Error e = Error(std::strerror(errno)).context("servidor de archivos");
    ::close(listen_fd_);
    listen_fd_ = -1;
    return e;
  }
  port_ = ntohs(addr.sin_port);
  shared_->expected_host = "127.0.0.1:" + std::to_string(port_);
  shared_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  gate_ = std::thread([this] { gate_loop(); });
  return ok();
}

void FileServer::stop() {
  if (listen_fd_ < 0) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    for (const auto& slot : shared_->serving) slot->cut();
    shared_->wake();
  }
  if (gate_.joinable()) gate_.join();
  {
    // A thread deciding a request right now finishes that first; none uses
    // the scope afterwards.
    std::lock_guard lock(shared_->scope_mutex);
    shared_->scope = nullptr;
  }
  ::close(listen_fd_);
  // No thread writes to it once `stopping` is set.
  ::close(shared_->wake_fd);
  listen_fd_ = shared_->wake_fd = -1;
}

void FileServer::gate_loop() {
  Shared& shared = *shared_;
  const Limits& limits = shared.limits;
  std::vector<Waiting> waiting;  // oldest first
  std::vector<pollfd> fds;

  // Reads what has arrived. False when the peer is gone.
  auto read_some = [&](Waiting& w, Clock::time_point now) {
    char chunk[4096];
    while (w.buffer.size() <= kMaxHeader) {
      ssize_t n = ::recv(w.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        if (w.between_requests) {
          w.between_requests = false;
          w.deadline = std::min(w.deadline, now + limits.head_timeout);
        }
        w.buffer.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  };
  // True when the connection leaves the gate: handed to a serving thread or closed.
  auto judge = [&](Waiting& w, bool peer_open) {
    switch (judge_line(w.buffer, shared.target_prefix)) {
      case LineVerdict::Refused: {
        // Told why, if it listens; never waited for.
        std::string_view no = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] auto s = ::send(w.fd, no.data(), no.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close_connection(w.fd);
        return true;
      }
      case LineVerdict::Undecided:
        break;
      case LineVerdict::Accepted:
        if (w.buffer.find("\r\n\r\n") != std::string::npos) {
          start_serving(shared_, w.fd, std::move(w.buffer));
          return true;
        }
        break;
    }
    if (peer_open && w.buffer.size() <= kMaxHeader) return false;
    close_connection(w.fd);
    return true;
  };
  auto admit = [&](Waiting w, Clock::time_point now) {
    if (judge(w, read_some(w, now))) return;
    // The pool is full: the connection that has waited longest goes.
    if (waiting.size() >= limits.max_waiting) {
      close_connection(waiting.front().fd);
      waiting.erase(waiting.begin());
    }
    waiting.push_back(std::move(w));
  };

  for (;;) {
    std::vector<Shared::Kept> back;
    {
      std::lock_guard lock(shared.mutex);
      if (shared.stopping) break;
      back.swap(shared.kept);
    }
    auto now = Clock::now();
    for (auto& k : back) {
      bool fresh = k.buffer.empty();
      admit(Waiting{k.fd, std::move(k.buffer), now + (fresh ? limits.idle_timeout : limits.head_timeout), fresh},
            now);
    }

    fds.clear();
    fds.push_back({listen_fd_, POLLIN, 0});
    fds.push_back({shared.wake_fd, POLLIN, 0});
    auto next = Clock::time_point::max();
    for (const auto& w : waiting) {
      fds.push_back({w.fd, POLLIN, 0});
      next = std::min(next, w.deadline);
    }
    int timeout = -1;
    if (next != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    now = Clock::now();
    if (fds[1].revents) {
      uint64_t count;
      [[maybe_unused]] auto r = ::read(shared.wake_fd, &count, sizeof count);
    }

    std::vector<Waiting> still;
    still.reserve(waiting.size());
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Waiting& w = waiting[i];
      if (fds[i + 2].revents && judge(w, read_some(w, now))) continue;
      if (now >= w.deadline) {
        close_connection(w.fd);
        continue;
      }
      still.push_back(std::move(w));
    }
    waiting.swap(still);

    if (!(fds[0].revents & POLLIN)) continue;
    for (int i = 0; i < kAcceptBurst; ++i) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        admit(Waiting{fd, {}, now + limits.head_timeout}, now);
        continue;
      }
      if (errno == EINTR) continue;
      // Out of descriptors: the longest waiting connection makes room, or,
      // with none, the gate pauses rather than spin on the listening socket.
      if (errno == EMFILE || errno == ENFILE) {
        if (waiting.empty()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          break;
        }
        close_connection(waiting.front().fd);
        waiting.erase(waiting.begin());
        continue;
      }
      break;
    }
  }

  for (const auto& w : waiting) close_connection(w.fd);
  std::lock_guard lock(shared.mutex);
  for (const auto& k : shared.kept) close_connection(k.fd);
  shared.kept.clear();
}

}  // namespace talvo::shell
