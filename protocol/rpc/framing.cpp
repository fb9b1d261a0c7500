#include "protocol/rpc/framing.hpp"

#include "protocol/json/writer.hpp"

namespace talvo::rpc {

namespace {
Result<std::string> checked(std::string line) {
  if (!json::is_valid_utf8(line)) return Error(std::string(kInvalidUtf8StreamMessage));
  return line;
}
}  // namespace

void LineSplitter::release_room() {
  if (buf_.capacity() > kKeptCapacity && buf_.size() <= kKeptCapacity / 2) buf_.shrink_to_fit();
}

void LineSplitter::feed(std::string_view bytes) {
  // Drop what was handed out once it is most of the buffer, so a long session
  // does not keep every line it ever read.
  if (begin_ > 0 && begin_ >= buf_.size() / 2) {
    buf_.erase(0, begin_);
    scanned_ -= begin_;
    begin_ = 0;
    release_room();
  }
  buf_.append(bytes);
}

std::optional<Result<std::string>> LineSplitter::next_line() {
  std::size_t lf = buf_.find('\n', scanned_);
  if (lf == std::string::npos) {
    scanned_ = buf_.size();
    return std::nullopt;
  }
  std::size_t end = lf;
  if (end > begin_ && buf_[end - 1] == '\r') --end;
  std::string line = buf_.substr(begin_, end - begin_);
  begin_ = lf + 1;
  scanned_ = begin_;
  if (begin_ == buf_.size()) {
    // Everything handed out: a long line's room need not outlive it.
    buf_.clear();
    begin_ = scanned_ = 0;
    release_room();
  }
  return checked(std::move(line));
}

std::optional<Result<std::string>> LineSplitter::finish() {
  if (begin_ >= buf_.size()) return std::nullopt;
  std::string line = buf_.substr(begin_);
  buf_.clear();
  begin_ = 0;
  scanned_ = 0;
  release_room();
  return checked(std::move(line));
}

}  // namespace talvo::rpc
