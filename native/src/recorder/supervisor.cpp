/*
 * Runs recorder sessions one after another until the shutdown flag is set. Each round runs a
 * session to its end, publishes the outcome, derives a pause from how long the session lasted and
 * spends it in supervisor_select. Sessions and pauses take requests from the same receiver in
 * turn.
 */
#include "recorder/supervisor.hpp"

#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "recorder/backoff.hpp"
#include "recorder/select.hpp"
#include "recorder/session.hpp"
#include "recorder/status_writers.hpp"

namespace talvo::recorder {
namespace {

using asio::experimental::deferred;
using asio::experimental::make_parallel_group;
using asio::experimental::wait_for_one;

// The wait between two sessions: the back-off timer or a wake ends it; a
// request arriving meanwhile is answered Restarting at once and the same
// timer goes on, so requests never push the restart back.
asio::awaitable<void> supervisor_select(RecorderContext& ctx, async::Receiver<RecorderCommand>& commands,
                                        std::chrono::seconds backoff) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, ctx.options.time.real(backoff));
  BranchOrder order(3);
  for (;;) {
    for (int branch : order.next()) {
      if (branch == 0) {
        // Tested against the clock, not the timer's completion: the group below cancels a wait
        // that loses, and the next pass starts it again with the same expiry.
        if (timer.expiry() <= std::chrono::steady_clock::now()) co_return;
      } else if (branch == 1) {
        // An early return leads back to the caller's loop, which tests shutdown before another
        // session starts.
        if (ctx.shared->wake.try_take()) co_return;
      } else {
        while (auto command = commands.try_receive()) command->reply.send(RecorderError::Restarting);
      }
    }
    co_await make_parallel_group(timer.async_wait(deferred), ctx.shared->wake.async_ready(ex, deferred),
                                 commands.async_ready(ex, deferred))
        .async_wait(wait_for_one(), asio::use_awaitable);
  }
}

}  // namespace

asio::awaitable<void> run_supervisor(RecorderContext ctx, async::Receiver<RecorderCommand> commands) {
  Backoff backoff;
  while (!ctx.shared->shutdown.load()) {
    auto started = std::chrono::steady_clock::now();
    auto outcome = co_await run_session(ctx, commands);
    mark_disconnected(ctx, outcome);
    // Tested again so that a shutdown during the session skips the pause; the disconnected status
    // is already published by then.
    if (ctx.shared->shutdown.load()) break;
    auto wait = backoff.after_session(ctx.options.time.logical(std::chrono::steady_clock::now() - started));
    if (ctx.options.on_backoff) ctx.options.on_backoff(wait);
    co_await supervisor_select(ctx, commands, wait);
    backoff.waited();
  }
  commands.close();
}

}  // namespace talvo::recorder
