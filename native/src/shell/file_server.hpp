#pragma once
// The loopback HTTP server that serves the local-file scope to the pages.
//
// The web view plays media only from http(s), blob, data or file URLs, never
// from a custom scheme, so clips are served here: 127.0.0.1 on a random port,
// every URL carrying a per-run secret token (/<token>/<percent-encoded path>),
// the Host header checked (no rebinding through another name), a foreign
// Origin refused, GET/HEAD only, single byte ranges answered with 206.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "shell/scope.hpp"
#include "util/error.hpp"

namespace talvo::shell {

class FileServer {
 public:
  // `page_origin` is the only Origin a request may carry (e.g. "app://localhost").
  FileServer(const FileScope& scope, std::string page_origin);
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  // Binds 127.0.0.1:0 and starts serving on a thread of its own.
  Result<void> start();
  void stop();

  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string origin() const;  // "http://127.0.0.1:<port>"
  // origin + "/" + token: the bridge appends "/" + encodeURIComponent(path).
  std::string base() const;
  std::string url_for(std::string_view path) const;

 private:
  void accept_loop();
  void serve(int fd);

  const FileScope& scope_;
  std::string page_origin_;
  std::string token_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  struct Connection;
  std::mutex mutex_;
  std::list<std::shared_ptr<Connection>> connections_;
};

// Strict percent-decoding: fails on a malformed escape or a NUL byte.
Result<std::string> percent_decode_strict(std::string_view text);

// encodeURIComponent of a path: every byte except A-Z a-z 0-9 - _ . ! ~ * ' ( ) escaped.
std::string encode_uri_component(std::string_view text);

// 32 random bytes as lower-case hex (getrandom; a failure stops the program).
std::string random_token();

}  // namespace talvo::shell
