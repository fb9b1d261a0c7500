#pragma once
// One launch of the recorder, from the check of its executable to its end:
// a private pipe with a fresh name and token, the recorder started with both,
// the wait for it to connect, the handshake, then serving lines, requests,
// the recorder's exit and the stop signal until the link breaks or an
// orderly shutdown is done. Success only after that shutdown; every other end
// is an error whose text becomes the status's last error.
//
// Runs inline on the supervisor's task (a strand).

#include <string>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>

#include "async/channel.hpp"
#include "protocol/json/value.hpp"
#include "recorder/command.hpp"
#include "recorder/connection.hpp"
#include "recorder/context.hpp"

namespace talvo::recorder {

// Texts the session ends with.
inline constexpr std::string_view kNotFoundPrefix = "no se encontró ";
inline constexpr std::string_view kPipeCreateContext = "no se pudo crear el named pipe";
inline constexpr std::string_view kConnectTimeout = "el recorder no se conectó a tiempo";
inline constexpr std::string_view kExitedBeforeConnect = "el recorder terminó antes de conectar (";
inline constexpr std::string_view kNoReplyPrefix = "el recorder no respondió a «";
inline constexpr std::string_view kNoReplySuffix = "»";
inline constexpr std::string_view kConnectionClosed = "el recorder cerró la conexión";
inline constexpr std::string_view kExited = "el recorder terminó (";
inline constexpr std::string_view kIncompatibleVersion = "versión de protocolo incompatible: el recorder habla la ";

// Limits, in logical time (scaled by the context's TimeScale).
inline constexpr std::chrono::seconds kConnectLimit{15};
inline constexpr std::chrono::seconds kHandshakeReplyLimit{30};
inline constexpr std::chrono::seconds kShutdownGrace{3};

asio::awaitable<Result<void>> run_session(RecorderContext& ctx, async::Receiver<RecorderCommand>& commands);

// What a handshake request gives: the result, the recorder's refusal, or a
// failure of the link (no reply in time, end of stream, read error).
using HandshakeReply = std::variant<json::Value, RemoteError, Error>;

// Sends one request and waits for its answer while handling every line that
// arrives meanwhile. Handshake only.
asio::awaitable<HandshakeReply> handshake_call(RecorderConnection& conn, RecorderContext& ctx, std::string_view method,
                                               json::Value params);

}  // namespace talvo::recorder
