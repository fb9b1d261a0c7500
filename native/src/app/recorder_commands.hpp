#pragma once
// The commands that drive the recorder: set_session, set_recording and
// save_clip_now. Each answers null, or the failure in the user's language.

#include <asio/awaitable.hpp>

#include "app/dispatch.hpp"

namespace talvo::app {

asio::awaitable<Answer> set_session_command(Application& app, bool active);
asio::awaitable<Answer> set_recording_command(Application& app, bool enabled);
// Asks for a clip of the configured length; the clip itself arrives later as
// the recorder's clipSaved.
asio::awaitable<Answer> save_clip_now(Application& app);

}  // namespace talvo::app
