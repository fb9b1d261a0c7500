// The two schemes of our pages: "app" serves the embedded pages, "ipc" carries
// the commands. The web view sends no preflight for custom schemes, so every
// request is checked here before it does anything: it must come from one of
// our views showing one of our pages, and carry no foreign Origin.

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "protocol/json/reader.hpp"
#include "protocol/json/writer.hpp"
#include "shell/answer_room.hpp"
#include "shell/app_impl.hpp"

namespace talvo::shell {
namespace {

// Raw answers keep their room for the next one once the web view has read them.
struct HeldBytes {
  Bytes bytes;
  ~HeldBytes() { give_back_answer_bytes(std::move(bytes)); }
};

constexpr const char* kChannelHeader = "X-Talvo-Channel";
constexpr std::string_view kNotFromBridgeText =
    "ipc: solo se aceptan llamadas hechas con window.__TALVO__.invoke; el cuerpo no se ha leído";

void finish(WebKitURISchemeRequest* req, int status, std::string_view content_type, GBytes* body,
            const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  gsize size = 0;
  g_bytes_get_data(body, &size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(res, static_cast<guint>(status), nullptr);
  // The content type must also be a header, or fetch() sees none.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string type(content_type);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  for (const auto& [k, v] : extra) soup_message_headers_append(headers, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(res, headers);
  webkit_uri_scheme_response_set_content_type(res, type.c_str());
  webkit_uri_scheme_request_finish_with_response(req, res);
  g_object_unref(res);
  g_object_unref(stream);
  g_bytes_unref(body);
}

GBytes* text_bytes(std::string text) {
  auto* held = new std::string(std::move(text));
  return g_bytes_new_with_free_func(held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
                                    held);
}

// The cache's bytes as they are: the answer holds them, nothing is copied.
GBytes* held_bytes(PageCache::Bytes bytes) {
  auto* held = new PageCache::Bytes(std::move(bytes));
  return g_bytes_new_with_free_func((*held)->data(), (*held)->size(),
                                    [](gpointer p) { delete static_cast<PageCache::Bytes*>(p); }, held);
}

// A command's JSON answer; its room is kept for the next answer once the web
// view has read it.
GBytes* answer_text_bytes(std::string text) {
  auto* held = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      held->data(), held->size(),
      [](gpointer p) {
        auto* text = static_cast<std::string*>(p);
        give_back_answer_text(std::move(*text));
        delete text;
      },
      held);
}

const std::vector<std::pair<std::string, std::string>>& ipc_headers() {
  static const std::vector<std::pair<std::string, std::string>> h = {
      {"Access-Control-Allow-Origin", std::string(kPageOrigin)}};
  return h;
}

void finish_text(WebKitURISchemeRequest* req, int status, std::string text, bool ipc) {
  finish(req, status, "text/plain; charset=utf-8", text_bytes(std::move(text)),
         ipc ? ipc_headers() : std::vector<std::pair<std::string, std::string>>{});
}

// A request from one of our views that shows one of our pages, without a
// foreign Origin. Null otherwise.
Window* requesting_window(App::Impl& impl, WebKitURISchemeRequest* req) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  Window* w = impl.window_for_view(view);
  if (!w) return nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(req);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (origin && std::string_view(origin) != kPageOrigin) return nullptr;
  return w;
}

void on_page(WebKitURISchemeRequest* req, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(req);
  const std::string root = std::string(kPageOrigin) + "/";
  if (!requesting_window(impl, req) || !(uri.starts_with(root) || uri == kPageOrigin)) {
    finish_text(req, 403, "forbidden", false);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(req);
  const PageEntry* entry = resolve_page(*impl.pages, path ? path : "/");
  if (!entry) {
    finish_text(req, 404, "not found", false);
    return;
  }
  auto bytes = impl.page_cache->bytes(*entry);
  if (!bytes) {
    finish_text(req, 500, bytes.error().to_string(), false);
    return;
  }
  std::vector<std::pair<std::string, std::string>> extra;
  if (is_html(entry->path)) extra.emplace_back("Content-Security-Policy", impl.policy);
  finish(req, 200, content_type_for(entry->path), held_bytes(std::move(*bytes)), extra);
  if (is_html(entry->path)) impl.page_answered();
}

// A request body being read straight into the bytes the command receives.
struct PendingCall {
  App::Impl* impl;
  WebKitURISchemeRequest* req;
  GInputStream* body;
  Invoke call;
  bool raw;
  Bytes data;
  std::size_t filled = 0;
  // Where a full buffer learns whether the body goes on.
  std::array<uint8_t, 4096> probe;
};

// Raw bodies come as chunks of one size (an export's), so the room for a body
// starts at the size of the last one and most bodies are read in one piece,
// without a copy. Main thread only.
std::size_t& body_size_hint() {
  static std::size_t hint = 0;
  return hint;
}

// What the page is answered also tells when its process may collect the
// garbage it makes of it (shell/collect_gate.hpp).
void answer(CollectGate& gate, WebKitURISchemeRequest* req, Reply reply) {
  gate.busy(CollectGate::Clock::now());
  switch (reply.kind) {
    case Reply::Kind::Json: {
      GBytes* body = answer_text_bytes(reply.text.empty() ? json::to_string(reply.value) : std::move(reply.text));
      gate.given(g_bytes_get_size(body));
      finish(req, 200, "application/json", body, ipc_headers());
      break;
    }
    case Reply::Kind::Bytes: {
      gate.given(reply.bytes.size());
      auto* held = new HeldBytes{std::move(reply.bytes)};
      GBytes* body = g_bytes_new_with_free_func(held->bytes.data(), held->bytes.size(),
                                                [](gpointer p) { delete static_cast<HeldBytes*>(p); }, held);
      finish(req, 200, "application/octet-stream", body, ipc_headers());
      break;
    }
    case Reply::Kind::Error:
      finish_text(req, 400, std::move(reply.error), true);
      break;
  }
  g_object_unref(req);
}

void run_call(App::Impl& impl, WebKitURISchemeRequest* req, Invoke call, bool raw, Bytes body) {
  if (raw) {
    call.raw = true;
    call.body = std::move(body);
  } else {
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // Kept as written, repeated keys included: the command layer holds record
    // arguments to their rules, under which a repeated field fails.
    auto parsed = text.empty() ? Result<json::Value>(json::Value(json::Object{})) : json::parse_raw(text);
    if (!parsed) {
      finish_text(req, 400, "invalid args for command `" + call.command + "`: " + parsed.error().to_string(), true);
      g_object_unref(req);
      return;
    }
    call.args = std::move(*parsed);
  }
  App* app = impl.app;
  // Answers may come from any thread; WebKit is touched on the main thread only.
  CollectGate* gate = &impl.collect_gate;
  Responder reply([app, gate, req](Reply r) {
    app->post([gate, req, r = std::move(r)]() mutable { answer(*gate, req, std::move(r)); });
  });
  impl.dispatch(std::move(call), std::move(reply));
}

void read_body(PendingCall* pending);

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingCall*>(data);
  GError* err = nullptr;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &err);
  if (n < 0) {
    finish_text(pending->req, 400, std::string("ipc: ") + (err ? err->message : "body"), true);
    if (err) g_error_free(err);
    g_object_unref(pending->req);
  } else if (n > 0) {
    // Bytes that landed in the probe move behind what was read so far.
    if (pending->filled == pending->data.size()) {
      pending->data.resize(pending->data.size() * 2);
      std::memcpy(pending->data.data() + pending->filled, pending->probe.data(), static_cast<std::size_t>(n));
    }
    pending->filled += static_cast<std::size_t>(n);
    return read_body(pending);
  } else {
    pending->data.resize(pending->filled);
    if (pending->raw) body_size_hint() = pending->filled;
    run_call(*pending->impl, pending->req, std::move(pending->call), pending->raw, std::move(pending->data));
  }
  g_object_unref(pending->body);
  delete pending;
}

void read_body(PendingCall* pending) {
  bool full = pending->filled == pending->data.size();
  uint8_t* into = full ? pending->probe.data() : pending->data.data() + pending->filled;
  std::size_t room = full ? pending->probe.size() : pending->data.size() - pending->filled;
  g_input_stream_read_async(pending->body, into, room, G_PRIORITY_DEFAULT, nullptr, on_body_read, pending);
}

void on_ipc(WebKitURISchemeRequest* req, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  Window* w = requesting_window(impl, req);
  if (!w || !shows_own_page(w->view())) {
    finish_text(req, 403, "forbidden", true);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  if (!method || std::string_view(method) != "POST") {
    finish_text(req, 405, "method not allowed", true);
    return;
  }
  // Before anything else: the web view gives no way to learn a body's kind
  // before reading it, and reading a Blob or File body crashes this process.
  // Only the bridge knows the token, and it sends nothing but text or bytes.
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(req);
  const char* channel = request_headers ? soup_message_headers_get_one(request_headers, kChannelHeader) : nullptr;
  if (!channel || !equal_secret(channel, impl.channel_token)) {
    finish_text(req, 403, std::string(kNotFromBridgeText), true);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(req);
  std::string_view encoded = path ? path : "";
  if (encoded.starts_with('/')) encoded.remove_prefix(1);
  auto command = percent_decode_strict(encoded);
  if (!command || command->empty()) {
    finish_text(req, 400, "ipc: nombre de comando no válido", true);
    return;
  }

  Invoke call;
  call.command = std::move(*command);
  call.window = w->label();
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, request_headers);
  const char *name, *value;
  while (soup_message_headers_iter_next(&it, &name, &value)) {
    if (g_ascii_strcasecmp(name, kChannelHeader) == 0) continue;  // the commands never see it
    std::string key(name);
    for (auto& c : key) c = static_cast<char>(g_ascii_tolower(c));
    call.headers[key] = value;
  }
  const char* type = soup_message_headers_get_content_type(request_headers, nullptr);
  std::string_view kind = type ? type : "";
  // The bridge only sends these two types.
  const bool raw = kind == "application/octet-stream";
  if (!raw && kind != "application/json") {
    finish_text(req, 415, "ipc: solo se aceptan cuerpos JSON o bytes", true);
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(req);
  g_object_ref(req);
  if (!body) {
    run_call(impl, req, std::move(call), raw, {});
    return;
  }
  auto* pending = new PendingCall{&impl, req, body, std::move(call), raw, {}, 0, {}};
  constexpr std::size_t kFirstBodyRoom = 64 << 10;
  pending->data.resize(raw ? std::max(body_size_hint(), kFirstBodyRoom) : kFirstBodyRoom);
  read_body(pending);
}

}  // namespace

bool shows_own_page(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!uri) return false;
  return std::string_view(uri).starts_with(std::string(kPageOrigin) + "/");
}

void register_schemes(App::Impl& impl) {
  webkit_web_context_register_uri_scheme(impl.context, std::string(kPageScheme).c_str(), on_page, &impl, nullptr);
  webkit_web_context_register_uri_scheme(impl.context, std::string(kIpcScheme).c_str(), on_ipc, &impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kIpcScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kIpcScheme).c_str());
}

}  // namespace talvo::shell
