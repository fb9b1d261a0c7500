#include "recorder/line_reader.hpp"

#include <cstring>

#include "protocol/json/writer.hpp"

namespace talvo::recorder {

bool LineReader::take_line(Poll& out) {
  const char* base = buffer_.data() + start_;
  std::size_t avail = buffer_.size() - start_;
  const void* lf = avail > scan_ ? std::memchr(base + scan_, '\n', avail - scan_) : nullptr;
  std::size_t len;
  std::size_t consumed;
  if (lf) {
    len = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
    consumed = len + 1;
    if (len > 0 && base[len - 1] == '\r') --len;
  } else if (eof_ && avail > 0) {
    len = avail;
    consumed = avail;
  } else {
    scan_ = avail;
    return false;
  }
  std::string_view line(base, len);
  if (!json::is_valid_utf8(line)) {
    failed_ = true;
    error_ = Error(std::string(kInvalidUtf8Message));
    out.kind = Kind::Failed;
    out.error = error_;
    return true;
  }
  out.kind = Kind::Line;
  out.line.assign(line);
  start_ += consumed;
  scan_ = 0;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > kChunk && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return true;
}

LineReader::Poll LineReader::poll() {
  Poll out;
  for (;;) {
    if (failed_) {
      out.kind = Kind::Failed;
      out.error = error_;
      return out;
    }
    if (take_line(out)) return out;
    if (eof_) {
      out.kind = Kind::End;
      return out;
    }
    std::size_t old = buffer_.size();
    buffer_.resize(old + kChunk);
    std::error_code ec;
    if (!stream_.non_blocking()) stream_.non_blocking(true, ec);
    std::size_t n = ec ? 0 : stream_.read_some(asio::buffer(buffer_.data() + old, kChunk), ec);
    buffer_.resize(old + n);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      out.kind = Kind::Pending;
      return out;
    }
    if (ec == asio::error::eof) {
      eof_ = true;
      continue;
    }
    if (ec == asio::error::interrupted) continue;
    if (ec) {
      failed_ = true;
      error_ = Error(ec.message());
    }
  }
}

}  // namespace talvo::recorder
