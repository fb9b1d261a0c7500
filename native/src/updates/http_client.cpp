/*
 * Performs one blocking HTTP GET with libcurl, handing the answer to the caller piece by piece
 * under limits on size and time. http_get checks the address, then sets up the transfer; during
 * it, on_header_line notes the declared length and on_body passes each chunk on, after
 * deliver_head has shown the head to the caller once. The callbacks share a Transfer, whose flags
 * tell http_get afterwards why it ended. is_loopback_url decides where plain http may go, and
 * reason_phrase gives the standard words for a status.
 */
#include "updates/http_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>

namespace talvo::updates {
namespace {

// Called before any other curl use here; call_once makes threads that arrive together wait until
// the one initialization is done.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

// Splits the address with curl's own parser, so that the checks made on it and the transfer read
// it the same way. Gives none when it does not parse.
std::optional<UrlParts> url_parts(std::string_view url) {
  ensure_curl();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts{scheme, ""};
  curl_free(scheme);
  // A URL without a host still succeeds, with `host` left empty.
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    parts.host = host;
    curl_free(host);
  }
  return parts;
}

// What the callbacks and http_get share during one transfer. The pointers are borrowed and must
// stay valid until curl_easy_perform returns. The flags are needed because curl reports every
// refusal by on_body as the same write error.
struct Transfer {
  const HttpGet* request = nullptr;
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  CURL* curl = nullptr;
  HttpHead head;
  bool head_done = false;
  bool stopped_at_head = false;
  bool too_large = false;
  bool refused_chunk = false;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> parsed_length;
};

// Reads Content-Length ourselves: curl reports -1 for a header that does not
// parse, and we want "absent" rather than a guess for anything odd.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  // curl passes one whole header line per call, not null-terminated, hence the explicit length.
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) t->parsed_length.reset();  // a new response (after a redirect)
  constexpr std::string_view kName = "content-length:";
  // A line no longer than the name cannot carry a value, and the test keeps the loop below within
  // the line.
  if (line.size() > kName.size()) {
    bool match = true;
    for (std::size_t i = 0; i < kName.size(); ++i)
      if (static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) != kName[i]) match = false;
    if (match) {
      auto value = line.substr(kName.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
      std::uint64_t n = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // The whole value must be one number that fits: "1024" is taken, while "12, 12" stops at the
      // comma and counts as absent, as do "-5" and an overflow.
      if (ec == std::errc() && ptr == value.data() + value.size() && !value.empty()) t->parsed_length = n;
      else t->parsed_length.reset();
    }
  }
  return size * count;
}

// "90 s", or "1500 ms" below a whole second.
std::string deadline_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// Shows the head to the caller at most once and tells whether the transfer may go on. Both on_body
// and the end of http_get call it, so a repeated call changes nothing.
bool deliver_head(Transfer& t) {
  if (t.head_done) return !t.stopped_at_head;
  t.head_done = true;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.head.status);
  t.head.content_length = t.parsed_length;
  bool ok_status = t.head.status >= 200 && t.head.status < 300;
  // A success that declares too much is refused before the caller sees its head or any of its
  // body.
  if (ok_status && t.head.content_length && *t.head.content_length > t.request->max_body) {
    t.too_large = true;
    return false;
  }
  // An empty handler accepts every head; one that returns false ends the transfer without making
  // it an error.
  if (*t.on_head && !(*t.on_head)(t.head)) {
    t.stopped_at_head = true;
    return false;
  }
  return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // Comes before the chunk is counted or passed on, so a refused head means that no body byte
  // reaches on_chunk.
  if (!deliver_head(*t)) return CURL_WRITEFUNC_ERROR;
  // Counts what really arrives, which also covers an answer that declares no length. With a limit
  // of 100, chunks of 60 and 50 bring the count to 110, and the second is never passed on.
  t->received += n;
  if (t->received > t->request->max_body) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // The span points into curl's buffer and is valid only during the call; a receiver that needs
  // the bytes later must copy them.
  if (*t->on_chunk && !(*t->on_chunk)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n))) {
    t->refused_chunk = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

// Judges the host as written and looks nothing up: apart from "localhost", a name is not loopback
// whatever it resolves to.
bool is_loopback_url(std::string_view url) {
  auto parts = url_parts(url);
  if (!parts) return false;
  std::string h = parts->host;
  if (h == "localhost") return true;  // curl always resolves it to a loopback address
  in_addr v4{};
  // ntohl puts the first octet on top, so the whole 127 block counts.
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // curl gives an IPv6 host in brackets, which inet_pton does not accept: "[::1]" becomes "::1".
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  in6_addr v6{};
  return inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Gives the head for any status once the transfer completes, so a 404 is a result, not an error;
// the caller must look at the status. A stop asked for by on_head also gives the head. A bad
// address, a limit passed, a refused chunk or a failed transfer gives an Error, possibly after
// some chunks were already delivered.
Result<HttpHead> http_get(const HttpGet& request, const HeadHandler& on_head, const ChunkHandler& on_chunk) {
  ensure_curl();
  auto parts = url_parts(request.url);
  if (!parts) return Error("invalid URL: " + request.url);
  // Plain http needs all three: the caller's permission, the scheme and a loopback host.
  bool plain_ok = request.allow_loopback_http && parts->scheme == "http" && is_loopback_url(request.url);
  if (parts->scheme != "https" && !plain_ok)
    return Error("refused to fetch " + request.url + ": only https addresses are allowed");

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error("could not start an HTTP transfer");
  CURL* c = curl.get();
  Transfer t;
  t.request = &request;
  t.on_head = &on_head;
  t.on_chunk = &on_chunk;
  t.curl = c;

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : request.headers)
    header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
  // curl keeps only a pointer to the list, so it must live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(header_list, curl_slist_free_all);

  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plain_ok ? "http" : "https");
  // A redirect cannot lead from https down to http.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A plain http request follows no redirect at all, so it cannot be led away from the loopback
  // address.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, plain_ok ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
  // Together with the next option: the transfer is dropped when it stays slower than
  // low_speed_bytes per second for this many seconds.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
  // Bounds the whole transfer, connecting included, however steadily bytes arrive. Zero or less
  // sets no such bound.
  if (request.deadline.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count()));
  // Lets curl refuse a declared length early; the count in on_body holds for the rest.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
  curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  auto started = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(c);
  // The flags are read before `rc`, which for a stop of our own holds only a general write error.
  if (t.too_large) return Error("the response is larger than " + std::to_string(request.max_body) + " bytes");
  if (t.stopped_at_head) return t.head;
  if (t.refused_chunk) return Error("the transfer was ended by its receiver");
  if (rc == CURLE_FILESIZE_EXCEEDED)
    return Error("the response is larger than " + std::to_string(request.max_body) + " bytes");
  // The transfer's own clock starts a little after ours and its timers may
  // fire a millisecond early: what ended at the deadline is the deadline's.
  if (rc == CURLE_OPERATION_TIMEDOUT && request.deadline.count() > 0 &&
      std::chrono::steady_clock::now() - started + std::chrono::milliseconds(50) >= request.deadline)
    return Error("error sending request for url (" + request.url + "): no complete answer within " +
                 deadline_text(request.deadline));
  if (rc != CURLE_OK) {
    // curl does not fill the buffer for every failure, so the code's general text stands in when
    // it is empty.
    std::string text = error_text[0] ? error_text : curl_easy_strerror(rc);
    return Error("error sending request for url (" + request.url + "): " + text);
  }
  // An empty body never reaches the body callback.
  deliver_head(t);
  // For an empty body the call above was the first size check. Its result can be ignored
  // otherwise, since the head is returned even when on_head refuses it.
  if (t.too_large) return Error("the response is larger than " + std::to_string(request.max_body) + " bytes");
  return t.head;
}

// The views point at string literals and stay valid for good. A status not listed, such as 599,
// gives an empty text, so callers must be able to do without one.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace talvo::updates
