#pragma once
// The updater's HTTP GET over libcurl. Only https is spoken; plain http only
// when the caller allows it and the host is a loopback address (tests). No
// proxy, redirects only to https, a connect time-out, a low-speed time-out, an
// overall deadline (a peer that trickles a few bytes at a time passes the
// low-speed test forever), and a cap on the body.
//
// Thread rules: any thread; each call is independent and blocks until the
// transfer ends.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace talvo::updates {

struct HttpGet {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string user_agent;
  std::uint64_t max_body = 0;  // bytes; a longer body fails the transfer
  bool allow_loopback_http = false;
  std::chrono::seconds connect_timeout{30};
  // The transfer fails when fewer than low_speed_bytes arrive per second for low_speed_time.
  std::chrono::seconds low_speed_time{60};
  long low_speed_bytes = 1;
  // The whole transfer, connection included, ends by then (none when zero).
  std::chrono::milliseconds deadline{0};
};

struct HttpHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

// Called once the status line and headers are in; return false to end the
// transfer without reading the body (it then ends with success).
using HeadHandler = std::function<bool(const HttpHead&)>;
// Called for every piece of the body in order; return false to end the
// transfer with a failure (the handler keeps its own reason).
using ChunkHandler = std::function<bool(std::span<const std::uint8_t>)>;

// Runs the request. Fails for a refused address, a transport failure, a body
// over the cap, or a time-out; a non-success status is not a failure here.
Result<HttpHead> http_get(const HttpGet& request, const HeadHandler& on_head, const ChunkHandler& on_chunk);

// The standard reason phrase of a status code ("Not Found"), empty when unknown.
std::string_view reason_phrase(long status);

// True for URLs whose host is 127.0.0.0/8, ::1 or "localhost".
bool is_loopback_url(std::string_view url);

}  // namespace talvo::updates
