/*
 * Turns calls into commands for a supervisor coroutine and waits for their replies. start()
 * launches the supervisor on its own strand, joined to the client by a command channel and two
 * shared state objects. Each request sends its command with the sending half of a oneshot and
 * returns an awaitable that holds the receiving half, which ends with a value, a remote error or a
 * RecorderError.
 */
#include "recorder/client.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "protocol/rpc/methods.hpp"
#include "recorder/supervisor.hpp"

namespace talvo::recorder {
namespace {

using asio::experimental::deferred;
using asio::experimental::make_parallel_group;
using asio::experimental::wait_for_one;

// Waits for the reply or the deadline, the reply examined first when both
// are there.
asio::awaitable<RequestResult> wait_reply(async::OneshotReceiver<RecorderReply> reply,
                                          std::chrono::steady_clock::time_point deadline) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, deadline);
  // Each wake-up only means that something may have happened, so the loop looks again at the reply
  // and then the clock instead of trusting which wait finished.
  for (;;) {
    std::optional<RecorderReply> answer;
    auto state = reply.try_take(answer);
    if (state == async::OneshotReceiver<RecorderReply>::State::Closed) co_return RecorderError::Disconnected;
    if (state == async::OneshotReceiver<RecorderReply>::State::Ready) {
      if (auto* v = std::get_if<json::Value>(&*answer)) co_return std::move(*v);
      if (auto* r = std::get_if<RemoteError>(&*answer)) co_return std::move(*r);
      co_return std::get<RecorderError>(*answer);
    }
    if (timer.expiry() <= std::chrono::steady_clock::now()) co_return RecorderError::Timeout;
    // wait_for_one cancels the other wait as soon as one completes, so neither is left pending
    // when the loop comes round.
    co_await make_parallel_group(reply.async_ready(ex, deferred), timer.async_wait(deferred))
        .async_wait(wait_for_one(), asio::use_awaitable);
  }
}

asio::awaitable<RequestResult> await_reply(bool queued, async::OneshotReceiver<RecorderReply> reply,
                                           std::chrono::steady_clock::time_point deadline) {
  // The command channel did not take the command, so no reply can come and there is nothing to
  // wait for.
  if (!queued) co_return RecorderError::NotRunning;
  // The wait combines two sources, which needs a strand whatever executor
  // the caller runs on.
  auto ex = co_await asio::this_coro::executor;
  auto strand = asio::make_strand(ex);
  auto wait = wait_reply(std::move(reply), deadline);
  co_return co_await asio::co_spawn(strand, std::move(wait), asio::use_awaitable);
}

}  // namespace

std::chrono::seconds request_limit(std::string_view method) {
  return method.starts_with(rpc::method::kMediaPrefix) ? kMediaRequestLimit : kRequestLimit;
}

RecorderClient RecorderClient::start(const asio::any_io_executor& executor, std::filesystem::path executable,
                                     std::shared_ptr<RecorderHost> host, RecorderOptions options) {
  auto [tx, rx] = async::make_channel<RecorderCommand>();
  auto status = std::make_shared<SharedStatus>();
  auto shared = std::make_shared<RecorderShared>();
  // Copied before `options` is moved into the context, since the client needs it for its own
  // limits.
  auto time = options.time;
  RecorderContext ctx{std::move(executable), std::move(host), status, shared, std::move(options)};
  // The supervisor's context holds its own references to both shared objects, so they stay alive
  // whichever side ends first.
  asio::co_spawn(asio::make_strand(executor), run_supervisor(std::move(ctx), std::move(rx)), asio::detached);
  return RecorderClient(std::move(tx), std::move(status), std::move(shared), time);
}

// Not a coroutine itself: the command is queued when request() is called,
// so requests keep the order of their calls and the limit counts from then.
asio::awaitable<RequestResult> RecorderClient::request(std::string method, json::Value params) const {
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(time_.real(request_limit(method)));
  return request(std::move(method), std::move(params), limit);
}

asio::awaitable<RequestResult> RecorderClient::request(std::string method, json::Value params,
                                                       std::chrono::milliseconds limit) const {
  // The caller's limit can shorten the method's own but not extend it: were the own limit 10 s, a
  // caller's 30 s would become 10 s, while 2 s would stand.
  auto own = std::chrono::duration_cast<std::chrono::milliseconds>(time_.real(request_limit(method)));
  auto deadline = std::chrono::steady_clock::now() + std::min(own, limit);
  auto [reply_tx, reply] = async::make_oneshot<RecorderReply>();
  bool queued = commands_.send(RecorderCommand{std::move(method), std::move(params), std::move(reply_tx)});
  // Nothing in await_reply runs until the result is awaited, but the deadline is already fixed, so
  // a late await has less time left. A reply that has arrived by then is still returned, even past
  // the deadline.
  return await_reply(queued, std::move(reply), deadline);
}

}  // namespace talvo::recorder
