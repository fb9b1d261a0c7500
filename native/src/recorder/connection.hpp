#pragma once
// One connected recorder: the pipe, its line reader, the requests that wait
// for an answer and the next request id (1 on every new connection). Owned
// by the session's task, so nothing here is locked.

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include <asio/awaitable.hpp>

#include "async/oneshot.hpp"
#include "platform/pipe.hpp"
#include "recorder/context.hpp"
#include "recorder/error.hpp"
#include "recorder/line_reader.hpp"

namespace talvo::recorder {

inline constexpr std::string_view kUnsendablePrefix = "no se pudo enviar la petición al recorder: ";

class RecorderConnection {
 public:
  explicit RecorderConnection(platform::PipeStream stream) : stream(std::move(stream)), reader(this->stream) {}
  RecorderConnection(const RecorderConnection&) = delete;
  RecorderConnection& operator=(const RecorderConnection&) = delete;

  platform::PipeStream stream;
  LineReader reader;
  // Dropping the table (with the connection) answers every waiting caller
  // with Disconnected.
  std::unordered_map<uint64_t, async::OneshotSender<RecorderReply>> pending;
  uint64_t next_request_id = 1;
};

// Takes the next id, registers the reply slot, then writes the request line
// in one write. An encoding failure drops the slot (its caller reads
// Disconnected), is returned, and sets *not_written: nothing reached the
// pipe. A write failure is returned with the slot still pending.
asio::awaitable<Result<void>> send_request(RecorderConnection& conn, std::string_view method,
                                           const json::Value& params, async::OneshotSender<RecorderReply> reply,
                                           bool* not_written = nullptr);

// Routes one received line: a response answers its waiting request, a
// notification goes to the status and the host, a request is ignored, and
// a line that reads as none of them is reported on standard error. Never
// ends the session.
void handle_line(RecorderConnection& conn, std::string_view line, RecorderContext& ctx);

}  // namespace talvo::recorder
