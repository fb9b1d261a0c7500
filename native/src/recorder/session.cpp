#include "recorder/session.hpp"

#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/pipe.hpp"
#include "platform/process.hpp"
#include "protocol/rpc/events.hpp"
#include "protocol/rpc/handshake.hpp"
#include "protocol/rpc/methods.hpp"
#include "recorder/launch.hpp"
#include "recorder/select.hpp"
#include "recorder/status_writers.hpp"

namespace talvo::recorder {
namespace {

using asio::experimental::deferred;
using asio::experimental::make_parallel_group;
using asio::experimental::wait_for_one;
using Clock = std::chrono::steady_clock;

bool expired(const asio::steady_timer& timer) { return timer.expiry() <= Clock::now(); }

Error exited_error(std::string_view prefix, const platform::ExitStatus& status) {
  return Error(std::string(prefix) + platform::exit_status_text(status) + ")");
}

// Waits for the recorder to connect to the pipe, for 15 s at most, or for
// it to end first.
asio::awaitable<Result<platform::PipeStream>> connect_select(RecorderContext& ctx, platform::PipeListener& listener,
                                                             platform::ChildProcess& child) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer limit(ex, ctx.options.time.real(kConnectLimit));
  BranchOrder order(2);
  for (;;) {
    for (int branch : order.next()) {
      if (branch == 0) {
        auto peer = listener.try_accept(child.pid());
        if (!peer) co_return peer.error();
        if (*peer) co_return std::move(**peer);
        if (expired(limit)) co_return Error(std::string(kConnectTimeout));
      } else {
        auto exit = child.try_wait();
        if (!exit) co_return exit.error();
        if (*exit) co_return exited_error(kExitedBeforeConnect, **exit);
      }
    }
    co_await make_parallel_group(listener.async_wait_ready(deferred), child.async_wait_exit(deferred),
                                 limit.async_wait(deferred))
        .async_wait(wait_for_one(), asio::use_awaitable);
  }
}

std::string no_reply(std::string_view method) {
  return std::string(kNoReplyPrefix) + std::string(method) + std::string(kNoReplySuffix);
}

// Hands on the whole lines the recorder has written so far, at most `most`
// of them (a recorder that floods while it ends must not hold up the end);
// false once the pipe is closed or failed.
bool handle_waiting_lines(RecorderConnection& conn, RecorderContext& ctx, std::size_t most) {
  for (std::size_t n = 0; n < most; ++n) {
    auto poll = conn.reader.poll();
    if (poll.kind != LineReader::Kind::Line) return poll.kind == LineReader::Kind::Pending;
    handle_line(conn, poll.line, ctx);
  }
  return true;
}

// Lines handled between two looks at the recorder's exit and the grace; and
// at most after its end (what is left in the pipe).
constexpr std::size_t kLinesPerTurn = 256;
constexpr std::size_t kLinesAfterEnd = 100'000;

// The orderly end: ask the recorder to shut down, give it 3 s, then end it.
// What it reports meanwhile (a session it closes on stopping, a clip it
// finishes) is still handed on, up to its last line. Nothing here can fail
// the session.
asio::awaitable<void> shutdown_exchange(RecorderContext& ctx, RecorderConnection& conn,
                                        platform::ChildProcess& child) {
  auto [reply, never_awaited] = async::make_oneshot<RecorderReply>();
  json::Value none;
  (void)co_await send_request(conn, rpc::method::kShutdown, none, std::move(reply));
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer grace(ex, ctx.options.time.real(kShutdownGrace));
  bool open = true;
  for (;;) {
    if (open) open = handle_waiting_lines(conn, ctx, kLinesPerTurn);
    auto exit = child.try_wait();
    if (!exit || *exit) {
      if (open) (void)handle_waiting_lines(conn, ctx, kLinesAfterEnd);
      co_return;
    }
    if (expired(grace)) break;
    if (open) {
      co_await make_parallel_group(conn.reader.async_wait_readable(deferred), child.async_wait_exit(deferred),
                                   grace.async_wait(deferred))
          .async_wait(wait_for_one(), asio::use_awaitable);
    } else {
      co_await make_parallel_group(child.async_wait_exit(deferred), grace.async_wait(deferred))
          .async_wait(wait_for_one(), asio::use_awaitable);
    }
  }
  if (!child.kill()) co_return;
  for (;;) {
    auto exit = child.try_wait();
    if (!exit || *exit) break;
    std::error_code ec;
    co_await child.async_wait_exit(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  if (open) (void)handle_waiting_lines(conn, ctx, kLinesAfterEnd);
}

struct HandshakeDone {
  rpc::HelloResult hello;
  std::optional<rpc::Capabilities> capabilities;
};

asio::awaitable<Result<HandshakeDone>> handshake(RecorderContext& ctx, RecorderConnection& conn,
                                                 const std::string& token) {
  HandshakeDone done;
  {
    // Arguments are built before the co_await: temporaries inside a co_await
    // expression are not reliably destroyed once by this compiler.
    rpc::HelloParams params{token, rpc::kProtocolVersion};
    json::Value value = rpc::hello_params_to_value(params);
    auto reply = co_await handshake_call(conn, ctx, rpc::method::kHello, std::move(value));
    if (auto* e = std::get_if<Error>(&reply)) co_return *e;
    if (auto* r = std::get_if<RemoteError>(&reply)) co_return Error(r->message);
    auto hello = rpc::hello_result_from_value(std::get<json::Value>(reply));
    if (!hello) co_return hello.error();
    if (hello->protocol_version != rpc::kProtocolVersion)
      co_return Error(std::string(kIncompatibleVersion) + std::to_string(hello->protocol_version));
    done.hello = std::move(*hello);
  }
  {
    json::Value none;
    auto reply = co_await handshake_call(conn, ctx, rpc::method::kGetCapabilities, std::move(none));
    if (auto* v = std::get_if<json::Value>(&reply)) {
      if (auto caps = rpc::capabilities_from_value(*v)) done.capabilities = std::move(*caps);
    }
  }
  {
    auto settings = settings::recorder_settings_to_value(ctx.host->recorder_settings());
    if (!settings) co_return settings.error();
    auto reply = co_await handshake_call(conn, ctx, rpc::method::kApplySettings, std::move(*settings));
    if (auto* e = std::get_if<Error>(&reply)) co_return *e;
    if (auto* r = std::get_if<RemoteError>(&reply))
      ctx.host->on_recorder_event(std::string(rpc::method::kWarning),
                                  rpc::warning_to_value(rpc::Warning{rpc::WarningKind::Settings, r->message}));
  }
  if (ctx.host->manual_session_active()) {
    rpc::SetSessionParams params{true};
    json::Value value = rpc::set_session_params_to_value(params);
    auto reply = co_await handshake_call(conn, ctx, rpc::method::kSetSession, std::move(value));
    if (auto* e = std::get_if<Error>(&reply)) co_return *e;
    if (auto* r = std::get_if<RemoteError>(&reply))
      ctx.host->on_recorder_event(std::string(rpc::method::kSessionFailed), rpc::failure_to_value(rpc::Failure{r->message}));
  }
  co_return done;
}

// The serving wait, entered again after every event that does not end the
// session: the next line, the next request, the recorder's exit, the stop.
asio::awaitable<Result<void>> serve(RecorderContext& ctx, RecorderConnection& conn, platform::ChildProcess& child,
                                    async::Receiver<RecorderCommand>& commands) {
  auto ex = co_await asio::this_coro::executor;
  BranchOrder order(4);
  for (;;) {
    bool handled = false;
    for (int branch : order.next()) {
      if (branch == 0) {
        auto poll = conn.reader.poll();
        if (poll.kind == LineReader::Kind::Pending) continue;
        if (poll.kind == LineReader::Kind::End) co_return Error(std::string(kConnectionClosed));
        if (poll.kind == LineReader::Kind::Failed) co_return poll.error;
        handle_line(conn, poll.line, ctx);
      } else if (branch == 1) {
        auto command = commands.try_receive();
        if (!command) continue;
        bool not_written = false;
        auto sent =
            co_await send_request(conn, command->method, command->params, std::move(command->reply), &not_written);
        // One caller's text that cannot be sent fails that request alone; the
        // pipe is untouched, so the recorder and every other request go on.
        if (!sent && !not_written) co_return sent.error();
      } else if (branch == 2) {
        auto exit = child.try_wait();
        if (!exit) co_return exit.error();
        if (!*exit) continue;
        co_return exited_error(kExited, **exit);
      } else {
        if (!ctx.shared->wake.try_take()) continue;
        co_await shutdown_exchange(ctx, conn, child);
        co_return ok();
      }
      handled = true;
      break;
    }
    if (handled) continue;
    co_await make_parallel_group(conn.reader.async_wait_readable(deferred), commands.async_ready(ex, deferred),
                                 child.async_wait_exit(deferred), ctx.shared->wake.async_ready(ex, deferred))
        .async_wait(wait_for_one(), asio::use_awaitable);
  }
}

}  // namespace

asio::awaitable<HandshakeReply> handshake_call(RecorderConnection& conn, RecorderContext& ctx, std::string_view method,
                                               json::Value params) {
  auto [reply_tx, reply] = async::make_oneshot<RecorderReply>();
  auto sent = co_await send_request(conn, method, params, std::move(reply_tx));
  if (!sent) co_return sent.error();
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer limit(ex, ctx.options.time.real(kHandshakeReplyLimit));
  for (;;) {
    std::optional<RecorderReply> answer;
    // A slot closed without an answer cannot happen while the connection
    // holds it; should it, the wait simply goes on to its limit.
    if (reply.try_take(answer) == async::OneshotReceiver<RecorderReply>::State::Ready) {
      if (auto* v = std::get_if<json::Value>(&*answer)) co_return std::move(*v);
      if (auto* r = std::get_if<RemoteError>(&*answer)) co_return std::move(*r);
      co_return Error(std::string(recorder_error_text(std::get<RecorderError>(*answer))));
    }
    auto poll = conn.reader.poll();
    if (poll.kind == LineReader::Kind::Line) {
      handle_line(conn, poll.line, ctx);
      continue;
    }
    if (poll.kind == LineReader::Kind::End) co_return Error(std::string(kConnectionClosed));
    if (poll.kind == LineReader::Kind::Failed) co_return poll.error;
    if (expired(limit)) co_return Error(no_reply(method));
    co_await make_parallel_group(conn.reader.async_wait_readable(deferred), limit.async_wait(deferred))
        .async_wait(wait_for_one(), asio::use_awaitable);
  }
}

asio::awaitable<Result<void>> run_session(RecorderContext& ctx, async::Receiver<RecorderCommand>& commands) {
  std::error_code ec;
  (void)std::filesystem::status(ctx.executable, ec);
  if (ec || !std::filesystem::exists(ctx.executable, ec))
    co_return Error(std::string(kNotFoundPrefix) + ctx.executable.string());

  auto pipe_name = make_pipe_name();
  auto token = make_token();
  auto ex = co_await asio::this_coro::executor;

  auto listener = platform::PipeListener::create(ex, pipe_name);
  if (!listener) co_return listener.error().context(std::string(kPipeCreateContext));

  auto child = with_launch_context(
      platform::ChildProcess::spawn(ex, ctx.executable, recorder_arguments(pipe_name, token)), ctx.executable);
  if (!child) co_return child.error();

  auto stream = co_await connect_select(ctx, *listener, *child);
  if (!stream) co_return stream.error();
  listener->close();

  // Torn down in reverse on every path: the pending table (Disconnected for
  // whoever still waits), then the recorder (killed if it still runs).
  RecorderConnection conn(std::move(*stream));
  auto done = co_await handshake(ctx, conn, token);
  if (!done) co_return done.error();
  mark_connected(ctx, done->hello, std::move(done->capabilities));
  co_return co_await serve(ctx, conn, *child, commands);
}

}  // namespace talvo::recorder
