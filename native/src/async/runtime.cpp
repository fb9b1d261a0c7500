/*
 * Starts the worker threads that run the shared io_context, and stops and joins them on
 * destruction.
 */
#include "async/runtime.hpp"

namespace talvo::async {

Runtime::Runtime(unsigned threads) : work_(asio::make_work_guard(io_)) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  // Makes run() return without draining queued handlers, so the joins below can finish.
  io_.stop();
  for (auto& t : workers_) t.join();
}

}  // namespace talvo::async
