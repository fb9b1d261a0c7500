#pragma once
// The loopback HTTP server that serves the local-file scope to the pages.
//
// The web view plays media only from http(s), blob, data or file URLs, never
// from a custom scheme, so clips are served here: 127.0.0.1 on a random port,
// every URL carrying a per-run secret token (/<token>/<percent-encoded path>),
// the Host header checked (no rebinding through another name), a foreign
// Origin refused, GET/HEAD only, single byte ranges answered with 206.
//
// Any local program can connect, so a connection earns nothing before its
// request line shows the token: until then it waits in a bounded pool of its
// own (the oldest dropped when it is full) with a few seconds to send its
// request's head, and a wrong token ends it at once. Only requests with the
// token take a serving slot; when every slot is taken, the connection that
// has made no progress for longest gives up its own. An answer that makes no
// progress for a while ends its connection. Only regular files are served,
// opened so that a FIFO or a device never blocks or wakes. Stopping never
// waits for a connection that is being served.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "shell/scope.hpp"
#include "util/error.hpp"

namespace talvo::shell {

struct FileServerLimits {
  // A request's head, from the connection (or its first byte, between
  // requests of a kept connection) to its blank line.
  std::chrono::milliseconds head_timeout{5000};
  // A kept connection without a new request.
  std::chrono::milliseconds idle_timeout{15000};
  // An answer that the peer does not read at all.
  std::chrono::milliseconds write_timeout{20000};
  // Connections whose request line has not shown the token yet.
  std::size_t max_waiting = 128;
  // Connections answering a request.
  std::size_t max_serving = 32;
};

class FileServer {
 public:
  using Limits = FileServerLimits;
  // What the gate and the serving threads share (file_server.cpp).
  struct Shared;

  // `page_origin` is the only Origin a request may carry (e.g. "app://localhost").
  FileServer(const FileScope& scope, std::string page_origin, Limits limits = {});
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  // Binds 127.0.0.1:0 and starts serving on threads of its own.
  Result<void> start();
  // Closes every connection and returns without waiting for the ones being
  // served (their threads end on their own and no longer use the scope).
  void stop();

  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string origin() const;  // "http://127.0.0.1:<port>"
  // origin + "/" + token: the bridge appends "/" + encodeURIComponent(path).
  std::string base() const;
  std::string url_for(std::string_view path) const;

 private:
  void gate_loop();

  std::string token_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  std::shared_ptr<Shared> shared_;
  std::thread gate_;
};

// Strict percent-decoding: fails on a malformed escape or a NUL byte.
Result<std::string> percent_decode_strict(std::string_view text);

// encodeURIComponent of a path: every byte except A-Z a-z 0-9 - _ . ! ~ * ' ( ) escaped.
std::string encode_uri_component(std::string_view text);

// 32 random bytes as lower-case hex (getrandom; a failure stops the program).
std::string random_token();

// Compares a secret in a time that does not depend on where the texts differ.
bool equal_secret(std::string_view a, std::string_view b);

}  // namespace talvo::shell
