#include "recorder/connection.hpp"

#include <cstdio>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "protocol/rpc/message.hpp"
#include "recorder/status_writers.hpp"

namespace talvo::recorder {

asio::awaitable<Result<void>> send_request(RecorderConnection& conn, std::string_view method,
                                           const json::Value& params, async::OneshotSender<RecorderReply> reply,
                                           bool* not_written) {
  uint64_t id = conn.next_request_id++;
  auto line = rpc::encode_request_line(id, method, params);
  if (!line) {
    // Reported before the reply slot goes (with this frame), so the line is
    // out before the caller learns of the failure.
    std::string text = std::string(kUnsendablePrefix) + std::string(method) + ": " + line.error().to_string() + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (not_written) *not_written = true;
    co_return line.error();
  }
  conn.pending.insert_or_assign(id, std::move(reply));
  std::error_code ec;
  co_await asio::async_write(conn.stream, asio::buffer(*line), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Error(ec.message());
  co_return ok();
}

namespace {

void complete(RecorderConnection& conn, rpc::Response response) {
  auto it = conn.pending.find(response.id);
  if (it == conn.pending.end()) return;
  auto reply = std::move(it->second);
  conn.pending.erase(it);
  if (response.error) {
    reply.send(RemoteError{std::move(response.error->message)});
    return;
  }
  reply.send(response.result ? std::move(*response.result) : json::Value());
}

}  // namespace

void handle_line(RecorderConnection& conn, std::string_view line, RecorderContext& ctx) {
  auto message = rpc::parse_message(line);
  if (!message) {
    std::string text = std::string(kInvalidLinePrefix) + message.error().to_string() + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return;
  }
  if (auto* response = std::get_if<rpc::Response>(&*message)) {
    complete(conn, std::move(*response));
    return;
  }
  if (auto* note = std::get_if<rpc::Notification>(&*message)) {
    route_notification(ctx, std::move(note->method), std::move(note->params));
    return;
  }
  // A request from the recorder: nothing on this side answers requests.
}

}  // namespace talvo::recorder
