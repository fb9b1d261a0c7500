#pragma once
// The async runtime: one io_context run by a few worker threads. Tasks that
// wait on several sources at once run on a strand of it (make_strand()).
//
// Thread rules: construct and destroy on one thread that is not a worker;
// everything else from any thread. Destruction stops the context and joins
// the workers; detached tasks still suspended are abandoned.

#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

namespace talvo::async {

class Runtime {
 public:
  explicit Runtime(unsigned threads = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& context() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::any_io_executor make_strand() { return asio::make_strand(io_); }

  // Runs the task on the runtime and blocks the calling thread (never a
  // worker) until it finishes.
  template <class T>
  T block_on(asio::awaitable<T> task) {
    return asio::co_spawn(make_strand(), std::move(task), asio::use_future).get();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
};

}  // namespace talvo::async
