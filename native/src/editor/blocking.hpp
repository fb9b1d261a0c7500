#pragma once
// Runs a piece of blocking file work on the blocking pool and lets the
// awaiting task go on where it was, so no runtime thread waits for the disk.

#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/oneshot.hpp"
#include "util/error.hpp"

namespace talvo::editor {

// The text a task gets when the pool dropped its work without running it
// (the pool was stopped while the program ends).
inline constexpr std::string_view kBlockingTaskLost = "the blocking task ended without running";

// `work` returns a Result; the task receives it. Pass a named function
// object: GCC 12 destroys a temporary made inside a co_await twice.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> run_blocking(asio::any_io_executor pool, F work) {
  using R = std::invoke_result_t<F&>;
  // No structured binding: GCC 12 destroys those twice inside coroutines.
  auto ends = async::make_oneshot<R>();
  auto rx = std::move(ends.second);
  asio::post(pool, [tx = std::move(ends.first), work = std::move(work)]() mutable { tx.send(work()); });
  auto ex = co_await asio::this_coro::executor;
  co_await rx.async_ready(ex, asio::use_awaitable);
  std::optional<R> out;
  if (rx.try_take(out) != async::OneshotReceiver<R>::State::Ready) co_return Error(std::string(kBlockingTaskLost));
  co_return std::move(*out);
}

}  // namespace talvo::editor
