#include "platform/pipe.hpp"

#include "platform/folders.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

namespace talvo::platform {
namespace {

Error asio_error(const std::error_code& ec) { return Error(ec.message()); }

// Descriptors of ours must not leak into the child we start next.
void set_cloexec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

Result<asio::local::stream_protocol::endpoint> endpoint_for(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return Error("nombre de pipe no válido");
  auto folder = pipe_folder();
  if (!folder) return folder.error();
  auto path = (*folder / std::string(name)).string();
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return Error("ruta de pipe demasiado larga: " + path);
  return asio::local::stream_protocol::endpoint(path);
}

// The parent of a process from /proc/PID/stat (after the command name, which
// may itself hold spaces and parentheses); 0 when it cannot be read.
int parent_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  int ppid = 0;
  char state = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
  return ppid;
}

bool is_or_descends_from(int pid, int ancestor) {
  // Bounded: a chain of launchers is short, and /proc may change meanwhile.
  for (int depth = 0; depth < 32 && pid > 1; ++depth) {
    if (pid == ancestor) return true;
    pid = parent_of(pid);
  }
  return false;
}

}  // namespace

Result<std::filesystem::path> pipe_folder() { return runtime_folder(); }

PipeListener::PipeListener(std::unique_ptr<asio::local::stream_protocol::acceptor> acceptor,
                           std::filesystem::path path)
    : acceptor_(std::move(acceptor)), path_(std::move(path)) {}

PipeListener::PipeListener(PipeListener&& o) noexcept
    : acceptor_(std::move(o.acceptor_)), path_(std::move(o.path_)) {
  o.path_.clear();
}

PipeListener& PipeListener::operator=(PipeListener&& o) noexcept {
  if (this != &o) {
    close();
    acceptor_ = std::move(o.acceptor_);
    path_ = std::move(o.path_);
    o.path_.clear();
  }
  return *this;
}

PipeListener::~PipeListener() { close(); }

Result<PipeListener> PipeListener::create(const asio::any_io_executor& ex, std::string_view name) {
  auto endpoint = endpoint_for(name);
  if (!endpoint) return endpoint.error();
  auto acceptor = std::make_unique<asio::local::stream_protocol::acceptor>(ex);
  std::error_code ec;
  acceptor->open(asio::local::stream_protocol(), ec);
  if (ec) return asio_error(ec);
  set_cloexec(acceptor->native_handle());
  // Binding fails when the name exists: a pipe name is ours alone.
  acceptor->bind(*endpoint, ec);
  if (ec) return asio_error(ec);
  std::filesystem::path path(endpoint->path());
  PipeListener listener(std::move(acceptor), path);
  listener.acceptor_->listen(4, ec);
  if (ec) return asio_error(ec);
  listener.acceptor_->non_blocking(true, ec);
  if (ec) return asio_error(ec);
  return listener;
}

Result<std::optional<PipeStream>> PipeListener::try_accept(std::optional<int> expected_pid) {
  if (!acceptor_ || !acceptor_->is_open()) return Error("el pipe ya no escucha");
  for (;;) {
    PipeStream peer(acceptor_->get_executor());
    std::error_code ec;
    acceptor_->accept(peer, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return std::optional<PipeStream>();
    if (ec == asio::error::interrupted || ec == asio::error::connection_aborted) continue;
    if (ec) return asio_error(ec);
    set_cloexec(peer.native_handle());
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(peer.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      // Someone else's process: refused, and the real peer may still come.
      peer.close(ec);
      continue;
    }
    if (expected_pid && !is_or_descends_from(cred.pid, *expected_pid)) {
      // One of ours, but not the process this pipe was made for: it must
      // not be greeted (the greeting carries the session's token).
      std::string line = "recorder: conexión rechazada en el pipe: el proceso " + std::to_string(cred.pid) +
                         " no es el recorder lanzado (" + std::to_string(*expected_pid) + ")\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      peer.close(ec);
      continue;
    }
    close();
    return std::optional<PipeStream>(std::move(peer));
  }
}

void PipeListener::close() {
  if (acceptor_) {
    std::error_code ec;
    acceptor_->close(ec);
  }
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

Result<PipeStream> connect_pipe(const asio::any_io_executor& ex, std::string_view name) {
  auto endpoint = endpoint_for(name);
  if (!endpoint) return endpoint.error();
  PipeStream stream(ex);
  std::error_code ec;
  stream.connect(*endpoint, ec);
  if (ec) return asio_error(ec);
  set_cloexec(stream.native_handle());
  return stream;
}

}  // namespace talvo::platform
