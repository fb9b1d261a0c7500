#pragma once
// The private pipe between the program and one child: a Unix stream socket
// named NAME in the private runtime folder ($XDG_RUNTIME_DIR, else a 0700
// folder /tmp/talvo-UID that we own). It exists before the child starts,
// accepts one peer of our own user and then stops listening.
//
// Thread rules: a PipeListener and the sockets it gives belong to the one
// task (strand) whose executor created them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/socket_base.hpp>

#include "util/error.hpp"

namespace talvo::platform {

using PipeStream = asio::local::stream_protocol::socket;

// The folder pipes are created in, created 0700 when missing and refused
// unless we own it and nobody else may enter it.
Result<std::filesystem::path> pipe_folder();

class PipeListener {
 public:
  // Fails when the name is taken or the folder is unusable.
  static Result<PipeListener> create(const asio::any_io_executor& ex, std::string_view name);

  PipeListener(PipeListener&&) noexcept;
  PipeListener& operator=(PipeListener&&) noexcept;
  ~PipeListener();

  // Completes (error_code) when a peer may be waiting to be accepted.
  template <class Token>
  auto async_wait_ready(Token&& token) {
    return acceptor_->async_wait(asio::socket_base::wait_read, std::forward<Token>(token));
  }

  // The waiting peer, if any. A peer running as another user is refused and
  // the listener goes on; the first one of ours closes the listener. With
  // `expected_pid`, a peer must also be that process or one started below it
  // (a launcher that starts the real program); any other process of ours is
  // refused with a line on standard error, before it can be sent anything.
  Result<std::optional<PipeStream>> try_accept(std::optional<int> expected_pid = std::nullopt);

  const std::filesystem::path& path() const { return path_; }

  // Stops listening and removes the name; later accepts fail.
  void close();

 private:
  PipeListener(std::unique_ptr<asio::local::stream_protocol::acceptor> acceptor, std::filesystem::path path);
  std::unique_ptr<asio::local::stream_protocol::acceptor> acceptor_;
  std::filesystem::path path_;
};

// Connects to a pipe by its name (the child's side; used by tools and tests).
Result<PipeStream> connect_pipe(const asio::any_io_executor& ex, std::string_view name);

}  // namespace talvo::platform
