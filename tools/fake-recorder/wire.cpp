#include "wire.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/json/writer.hpp"

namespace fake {

bool Wire::connect(std::string_view name) {
  std::string folder;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') folder = xdg;
  else folder = "/tmp/talvo-" + std::to_string(::getuid());
  std::string path = folder + "/" + std::string(name);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}

void Wire::write(std::string_view bytes) {
  std::lock_guard lock(write_mutex_);
  while (!bytes.empty() && fd_ >= 0) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Wire::send_result(uint64_t id, const talvo::json::Value& result) {
  std::string line = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"result\":";
  talvo::json::write_value(line, result);
  line += "}\n";
  write(line);
}

void Wire::send_error(uint64_t id, int64_t code, std::string_view message) {
  std::string line = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"error\":{\"code\":" +
                     std::to_string(code) + ",\"message\":";
  talvo::json::write_string(line, message);
  line += "}}\n";
  write(line);
}

void Wire::notify(std::string_view method, const talvo::json::Value& params) {
  std::string line = "{\"jsonrpc\":\"2.0\",\"method\":";
  talvo::json::write_string(line, method);
  if (!params.is_null()) {
    line += ",\"params\":";
    talvo::json::write_value(line, params);
  }
  line += "}\n";
  write(line);
}

std::optional<std::string> Wire::read_line() {
  for (;;) {
    auto lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char chunk[8192];
    ssize_t n = fd_ >= 0 ? ::recv(fd_, chunk, sizeof chunk, 0) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (buffer_.empty()) return std::nullopt;
      std::string line;
      line.swap(buffer_);
      return line;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

void Wire::close() {
  std::lock_guard lock(write_mutex_);
  closed_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace fake
