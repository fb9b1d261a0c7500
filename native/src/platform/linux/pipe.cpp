#include "platform/pipe.hpp"

#include "platform/folders.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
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

Result<std::optional<PipeStream>> PipeListener::try_accept() {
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
