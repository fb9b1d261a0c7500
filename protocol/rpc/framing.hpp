#pragma once
// Splits a received byte stream into lines, the framing both ends of the
// recorder pipe share: a line ends at each LF; the LF and one CR directly
// before it are removed, so LF and CR LF endings read alike; the bytes after
// the last LF form one last line when the stream ends; a line has no length
// limit. A line that is not valid UTF-8 is a failure of the stream itself, not
// a bad line.
//
// Not thread-safe: owned by the one task that reads the stream.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/util/result.hpp"

namespace talvo::rpc {

inline constexpr std::string_view kInvalidUtf8StreamMessage = "stream did not contain valid UTF-8";

class LineSplitter {
 public:
  // Appends bytes as they arrived from the stream.
  void feed(std::string_view bytes);
  // The next whole line without its line end; none until an LF has arrived.
  std::optional<Result<std::string>> next_line();
  // After the stream has ended: the bytes after the last LF as one last line
  // (a lone CR kept, since no LF ended it), or none when nothing is left.
  std::optional<Result<std::string>> finish();
  // Bytes received and not yet handed out.
  std::size_t pending() const { return buf_.size() - begin_; }
  // What the buffer holds on to; a long line's room is given back once it
  // has been handed out.
  std::size_t capacity() const { return buf_.capacity(); }

  // Room kept between lines; more than this is returned to the system.
  static constexpr std::size_t kKeptCapacity = 64 * 1024;

 private:
  void release_room();

  std::string buf_;
  std::size_t begin_ = 0;    // first byte not yet handed out
  std::size_t scanned_ = 0;  // bytes before this hold no LF
};

}  // namespace talvo::rpc
