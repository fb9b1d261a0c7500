/*
 * Talks over a Unix-domain stream socket: outgoing RPC messages are encoded to lines and sent,
 * incoming bytes are cut into lines. Responses and notifications all pass through write_line to
 * write, whose mutex keeps lines from different threads from interleaving. Reading takes no lock,
 * so the splitter and eof_ belong to a single reading thread.
 */
#include "wire.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/rpc/message.hpp"

namespace fake {

bool Wire::connect(std::string_view name) {
  std::string folder;
  // An unset, empty or relative value is ignored; uid 1000 then gets /tmp/talvo-1000.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') folder = xdg;
  else folder = "/tmp/talvo-" + std::to_string(::getuid());
  std::string path = folder + "/" + std::string(name);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Equality is refused too, because the copy below needs one more byte for the terminating NUL.
  if (path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}

void Wire::write(std::string_view bytes) {
  std::lock_guard lock(write_mutex_);
  while (!bytes.empty() && fd_ >= 0) {
    // Without MSG_NOSIGNAL, writing after the peer has gone would raise SIGPIPE and by default end
    // the process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // send may take only part: after 60 of 100 bytes, the loop sends the other 40 under the same
    // lock.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Wire::write_line(talvo::Result<std::string> line) {
  if (!line) {
    std::fprintf(stderr, "fake-recorder: %s\n", line.error().to_string().c_str());
    return;
  }
  write(*line);
}

void Wire::send_result(uint64_t id, const talvo::json::Value& result) {
  talvo::rpc::Response response;
  response.id = id;
  response.result = result;
  write_line(talvo::rpc::encode_response_line(response));
}

void Wire::send_error(uint64_t id, int64_t code, std::string_view message) {
  talvo::rpc::Response response;
  response.id = id;
  response.error = talvo::rpc::RpcError{code, std::string(message)};
  write_line(talvo::rpc::encode_response_line(response));
}

void Wire::notify(std::string_view method, const talvo::json::Value& params) {
  write_line(talvo::rpc::encode_notification_line(method, params));
}

// Lines as the desktop frames them; a line that is not valid UTF-8 is
// reported and skipped here (a stand-in need not end over it).
std::optional<std::string> Wire::read_line() {
  for (;;) {
    auto next = eof_ ? splitter_.finish() : splitter_.next_line();
    if (next) {
      if (*next) return std::move(**next);
      std::fprintf(stderr, "fake-recorder: %s\n", next->error().to_string().c_str());
      continue;
    }
    if (eof_) return std::nullopt;
    char chunk[8192];
    ssize_t n = fd_ >= 0 ? ::recv(fd_, chunk, sizeof chunk, 0) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Errors other than EINTR count as end of stream; the next pass calls finish() for what the
      // splitter still holds.
      eof_ = true;
      continue;
    }
    splitter_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
}

void Wire::close() {
  std::lock_guard lock(write_mutex_);
  closed_ = true;
  // shutdown wakes a recv blocked in another thread, yet keeps the descriptor number reserved.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace fake
