#pragma once
// Reads the recorder's lines from the pipe, split by the framing both ends
// share (rpc::LineSplitter): LF or CR LF endings, a last line without an end
// when the stream ends, a line that is not valid UTF-8 a read failure.
// Reading never blocks: poll() takes a buffered line or reads
// what the socket already holds, and async_wait_readable() waits for more.
// A line partly read stays buffered across polls, so no byte is ever lost
// when another source wins a wait.
//
// Thread rules: owned by the session's task.

#include <string>

#include <asio/socket_base.hpp>

#include "platform/pipe.hpp"
#include "protocol/rpc/framing.hpp"
#include "util/error.hpp"

namespace talvo::recorder {

class LineReader {
 public:
  static constexpr std::size_t kChunk = 8192;

  explicit LineReader(platform::PipeStream& stream) : stream_(stream) {}

  enum class Kind { Line, Pending, End, Failed };
  struct Poll {
    Kind kind = Kind::Pending;
    std::string line;  // Line
    Error error;       // Failed
  };

  Poll poll();

  template <class Token>
  auto async_wait_readable(Token&& token) {
    return stream_.async_wait(asio::socket_base::wait_read, std::forward<Token>(token));
  }

 private:
  // Turns one line (or its failure) from the splitter into a poll result.
  Poll take(Result<std::string> line);

  platform::PipeStream& stream_;
  rpc::LineSplitter splitter_;
  bool eof_ = false;
  bool failed_ = false;
  Error error_;
};

}  // namespace talvo::recorder
