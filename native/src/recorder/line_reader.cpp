/*
 * Gives out at most one line per poll and reads the socket only when the splitter holds no
 * complete line. Failure and end of stream are kept in failed_ and eof_, so once a poll returns
 * Failed, each later one repeats the same error.
 */
#include "recorder/line_reader.hpp"

#include <cstdio>

namespace talvo::recorder {

LineReader::Poll LineReader::take(Result<std::string> line) {
  Poll out;
  if (!line) {
    failed_ = true;
    error_ = line.error();
    out.kind = Kind::Failed;
    out.error = error_;
    return out;
  }
  out.kind = Kind::Line;
  out.line = std::move(*line);
  return out;
}

LineReader::Poll LineReader::poll() {
  char chunk[kChunk];
  for (;;) {
    if (failed_) {
      Poll out;
      out.kind = Kind::Failed;
      out.error = error_;
      return out;
    }
    if (auto line = splitter_.next_line()) return take(std::move(*line));
    // Checked only after next_line came back empty, so the limit measures a single unfinished line
    // and not a backlog of complete ones.
    if (splitter_.pending() > kMaxLineBytes) {
      std::string text = std::string(kLineTooLong) + "\n";
      std::fwrite(text.data(), 1, text.size(), stderr);
      // The session ends over it; the bytes kept so far go with the reader.
      return take(Error(std::string(kLineTooLong)));
    }
    if (eof_) {
      if (auto last = splitter_.finish()) return take(std::move(*last));
      return Poll{Kind::End, {}, {}};
    }
    std::error_code ec;
    // If the switch to non-blocking mode fails, the read is skipped and ec takes the failure path
    // below.
    if (!stream_.non_blocking()) stream_.non_blocking(true, ec);
    std::size_t n = ec ? 0 : stream_.read_some(asio::buffer(chunk, kChunk), ec);
    splitter_.feed(std::string_view(chunk, n));
    if (ec == asio::error::would_block || ec == asio::error::try_again) return Poll{};
    // The end is not returned at once: another turn of the loop lets the splitter give up its
    // unfinished last line first.
    if (ec == asio::error::eof) {
      eof_ = true;
    } else if (ec && ec != asio::error::interrupted) {
      // The next turn of the loop reports this. An interrupted read sets nothing and is simply
      // tried again.
      failed_ = true;
      error_ = Error(ec.message());
    }
  }
}

}  // namespace talvo::recorder
