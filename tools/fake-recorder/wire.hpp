#pragma once
// The fake recorder's end of the pipe: connecting by name, writing whole
// lines from any thread, reading lines.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json/value.hpp"
#include "protocol/rpc/framing.hpp"
#include "protocol/util/result.hpp"

namespace fake {

class Wire {
 public:
  // Connects to NAME in the runtime folder the desktop uses; -1 on failure.
  bool connect(std::string_view name);

  // Any thread; a whole write at a time.
  void write(std::string_view bytes);
  void send_result(uint64_t id, const talvo::json::Value& result);
  void send_error(uint64_t id, int64_t code, std::string_view message);
  void notify(std::string_view method, const talvo::json::Value& params);

  // The next line without its line end; none at the end of the stream.
  std::optional<std::string> read_line();

  // Closes both directions; later writes are dropped.
  void close();
  bool closed_by_us() const { return closed_; }

 private:
  void write_line(talvo::Result<std::string> line);

  std::mutex write_mutex_;
  int fd_ = -1;
  talvo::rpc::LineSplitter splitter_;
  bool eof_ = false;
  std::atomic<bool> closed_{false};
};

}  // namespace fake
