/*
 * Lets one process own a Unix socket and receive the command lines of later launches.
 * claim_single_instance first tries to pass its message to whoever listens, and binds the socket
 * itself only when nobody takes it. The winner then calls watch(), and from there the GLib loop
 * drives Listener: on_accept registers a peer, on_client gathers its bytes until the peer closes,
 * and the parsed message goes to the handler.
 */
#include "shell/single_instance.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/folders.hpp"

namespace talvo::shell {
namespace {

// Limit per client: a message of exactly 1048576 bytes passes, one byte more ends the client and
// drops its message.
constexpr std::size_t kMaxMessage = 1 << 20;

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the closing NUL. On Linux it has 108 bytes, so a path of 107 fits and
  // one of 108 is refused.
  if (path.native().size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return true;
}

// True when the message was handed to a live first instance.
bool hand_over(const std::filesystem::path& path, const std::string& message) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  std::string_view rest = message;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a vanished reader into an EPIPE error instead of a SIGPIPE that would end
    // this process. A partial send loops with what is left.
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return rest.empty();
}

}  // namespace

struct SingleInstance::Listener {
  int fd = -1;
  std::filesystem::path path;
  guint source = 0;
  SecondInstanceHandler handler;
  std::map<int, std::pair<guint, std::string>> clients;  // fd -> (source, bytes so far)

  // Each source is removed before its descriptor is closed, so the loop does not poll a closed
  // number or one already reused.
  ~Listener() {
    for (auto& [cfd, c] : clients) {
      g_source_remove(c.first);
      ::close(cfd);
    }
    if (source) g_source_remove(source);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(path.c_str());
    }
  }

  static gboolean on_client(gint cfd, GIOCondition, gpointer data) {
    auto* self = static_cast<Listener*>(data);
    auto& [source, bytes] = self->clients[cfd];
    char buf[4096];
    // Takes at most 4096 bytes per call; the loop calls again while more is waiting. Zero means
    // the peer has closed, which is what completes a message.
    ssize_t n = ::recv(cfd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n > 0 && bytes.size() + static_cast<std::size_t>(n) <= kMaxMessage) {
      bytes.append(buf, static_cast<std::size_t>(n));
      return G_SOURCE_CONTINUE;
    }
    // After an error or an oversized message the text is empty, which parse_instance_message
    // rejects, so the handler is not called. The move must precede the erase, since bytes refers
    // into the map entry.
    std::string message = n == 0 ? std::move(bytes) : std::string();
    self->clients.erase(cfd);
    ::close(cfd);
    if (auto parsed = parse_instance_message(message); parsed && self->handler)
      self->handler(std::move(parsed->second), std::move(parsed->first));
    return G_SOURCE_REMOVE;
  }

  static gboolean on_accept(gint lfd, GIOCondition, gpointer data) {
    auto* self = static_cast<Listener*>(data);
    int cfd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (cfd < 0) return G_SOURCE_CONTINUE;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(cfd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(cfd);
      return G_SOURCE_CONTINUE;
    }
    // HUP and ERR wake on_client too; its recv then sees the end or the error and drops the entry.
    guint src = g_unix_fd_add(cfd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_client, self);
    self->clients[cfd] = {src, std::string()};
    return G_SOURCE_CONTINUE;
  }
};

// The Listener lives on the heap, so moving a SingleInstance leaves the pointer given to GLib
// valid. The moves and the destructor are defined here because unique_ptr needs the complete
// Listener to delete it.
SingleInstance::SingleInstance(std::unique_ptr<Listener> l) : listener_(std::move(l)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

void SingleInstance::watch(SecondInstanceHandler handler) {
  // A second call swaps the handler and keeps the source. The object must not have been moved
  // from, as listener_ is then null.
  listener_->handler = std::move(handler);
  if (!listener_->source)
    listener_->source = g_unix_fd_add(listener_->fd, G_IO_IN, Listener::on_accept, listener_.get());
}

// Folder "/h" with arguments "x" and "" gives "/h", NUL, "x", NUL, NUL: six bytes, from which
// parsing recovers the empty argument too.
std::string build_instance_message(const std::string& cwd, const std::vector<std::string>& args) {
  std::string m = cwd;
  m += '\0';
  for (const auto& a : args) {
    m += a;
    m += '\0';
  }
  return m;
}

std::optional<std::pair<std::string, std::vector<std::string>>> parse_instance_message(std::string_view message) {
  // The closing NUL guarantees at least one piece, so front() below is valid. A message cut in the
  // middle of a piece fails here.
  if (message.empty() || message.back() != '\0') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\0') {
      parts.emplace_back(message.substr(start, i - start));
      start = i + 1;
    }
  }
  std::pair<std::string, std::vector<std::string>> out;
  out.first = std::move(parts.front());
  out.second.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
  return out;
}

Result<std::filesystem::path> instance_socket_path(std::string_view identifier) {
  auto dir = platform::runtime_folder();
  if (!dir) return dir.error();
  return *dir / (std::string(identifier) + ".instance");
}

Result<std::optional<SingleInstance>> claim_single_instance(const std::filesystem::path& socket,
                                                            const std::vector<std::string>& args,
                                                            const std::string& cwd) {
  const std::string message = build_instance_message(cwd, args);
  sockaddr_un addr;
  if (!fill_address(socket, addr)) return Error("ruta de socket demasiado larga: " + socket.string());
  // Two tries: a launch racing ours may win the bind between our steps.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (hand_over(socket, message)) return std::optional<SingleInstance>();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Error(std::strerror(errno)).context("instancia única");
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Connections queue from here on, so launches that arrive before watch() is called wait in
      // the backlog.
      if (::listen(fd, 8) != 0) {
        Error e = Error(std::strerror(errno)).context("instancia única");
        ::close(fd);
        return e;
      }
      auto l = std::make_unique<SingleInstance::Listener>();
      l->fd = fd;
      l->path = socket;
      return std::optional<SingleInstance>(SingleInstance(std::move(l)));
    }
    // Saved before close(), which may change errno.
    int err = errno;
    ::close(fd);
    if (err != EADDRINUSE) return Error(std::strerror(err)).context("instancia única");
    // Nobody answered on it: a stale socket left by a crash.
    if (!hand_over(socket, message)) ::unlink(socket.c_str());
    else return std::optional<SingleInstance>();
  }
  // Reached when both tries found the address in use and nobody answering on it.
  return Error("no se pudo reclamar la instancia única");
}

}  // namespace talvo::shell
