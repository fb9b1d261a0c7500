/*
 * Sends requests to the recorder and sorts the lines that come back. The two functions meet in
 * conn.pending: send_request files a reply slot under a fresh id, and handle_line takes it out by
 * the id of the response. Notifications bypass that table and go on to route_notification.
 */
#include "recorder/connection.hpp"

#include <cstdio>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "protocol/rpc/message.hpp"
#include "protocol/rpc/routing.hpp"
#include "recorder/status_writers.hpp"

namespace talvo::recorder {

asio::awaitable<Result<void>> send_request(RecorderConnection& conn, std::string_view method,
                                           const json::Value& params, async::OneshotSender<RecorderReply> reply,
                                           bool* not_written) {
  // The id is spent even when encoding fails: if request 2 cannot be encoded, the next one goes
  // out as 3.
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
  // The encoded line lives in this coroutine's frame, so the buffer stays valid while the write is
  // suspended. redirect_error puts a failure in ec instead of throwing it.
  co_await asio::async_write(conn.stream, asio::buffer(*line), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Error(ec.message());
  co_return ok();
}

void handle_line(RecorderConnection& conn, std::string_view line, RecorderContext& ctx) {
  auto route = rpc::classify_line(line);
  if (auto* bad = std::get_if<rpc::InvalidLine>(&route)) {
    std::string text = bad->log_line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return;
  }
  if (auto* response = std::get_if<rpc::ResponseLine>(&route)) {
    auto it = conn.pending.find(response->id);
    if (it == conn.pending.end()) return;  // never issued, or already answered
    auto reply = std::move(it->second);
    // The slot leaves the table before it is answered, so a second response with the same id finds
    // nothing and is dropped.
    conn.pending.erase(it);
    auto& outcome = response->outcome;
    if (outcome.remote_error) reply.send(RemoteError{std::move(*outcome.remote_error)});
    else reply.send(std::move(outcome.result));
    return;
  }
  if (auto* note = std::get_if<rpc::NotificationLine>(&route)) {
    route_notification(ctx, std::move(note->method), std::move(note->params));
    return;
  }
  // A request from the recorder: nothing on this side answers requests.
}

}  // namespace talvo::recorder
