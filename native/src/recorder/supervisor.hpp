#pragma once
// The one long-lived task that owns the recorder link: it runs one session
// after another, publishes the disconnected status after each, waits between
// sessions with a growing back-off (answering requests that arrive meanwhile
// with Restarting), and ends for good once the stop flag is set. On ending it
// closes the request channel: queued requests read Disconnected, later ones
// NotRunning.
//
// Runs on a strand of the runtime; sessions run inline on the same task.

#include <asio/awaitable.hpp>

#include "async/channel.hpp"
#include "recorder/command.hpp"
#include "recorder/context.hpp"

namespace talvo::recorder {

asio::awaitable<void> run_supervisor(RecorderContext ctx, async::Receiver<RecorderCommand> commands);

}  // namespace talvo::recorder
