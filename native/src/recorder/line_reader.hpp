#pragma once
// Splits what the recorder writes into lines: each ends at a line feed, a
// carriage return before it dropped; bytes after the last line feed at the
// end of the stream form one last line. A line that is not valid UTF-8 is a
// read failure. Reading never blocks: poll() takes a buffered line or reads
// what the socket already holds, and async_wait_readable() waits for more.
// A line partly read stays buffered across polls, so no byte is ever lost
// when another source wins a wait.
//
// Thread rules: owned by the session's task.

#include <string>

#include <asio/socket_base.hpp>

#include "platform/pipe.hpp"
#include "util/error.hpp"

namespace talvo::recorder {

inline constexpr std::string_view kInvalidUtf8Message = "stream did not contain valid UTF-8";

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
  bool take_line(Poll& out);
  platform::PipeStream& stream_;
  std::string buffer_;
  std::size_t start_ = 0;  // first unconsumed byte
  std::size_t scan_ = 0;   // bytes from start_ known to hold no line feed
  bool eof_ = false;
  Error error_;
  bool failed_ = false;
};

}  // namespace talvo::recorder
