#pragma once
// Reads the recorder's lines from the pipe, split by the framing both ends
// share (rpc::LineSplitter): LF or CR LF endings, a last line without an end
// when the stream ends, a line that is not valid UTF-8 a read failure.
// Reading never blocks: poll() takes a buffered line or reads
// what the socket already holds, and async_wait_readable() waits for more.
// A line partly read stays buffered across polls, so no byte is ever lost
// when another source wins a wait. A line that grows past kMaxLineBytes
// without its end is a read failure (said once on standard error): no
// message is that long, and the buffer would otherwise grow without bound.
//
// Thread rules: owned by the session's task.

#include <string>
#include <string_view>

#include <asio/socket_base.hpp>

#include "platform/pipe.hpp"
#include "protocol/rpc/framing.hpp"
#include "util/error.hpp"

namespace talvo::recorder {

inline constexpr std::string_view kLineTooLong =
    "línea del recorder demasiado larga: más de 16 MiB sin fin de línea; se cierra la conexión";

class LineReader {
 public:
  static constexpr std::size_t kChunk = 8192;
  static constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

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
