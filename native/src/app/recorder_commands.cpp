/*
 * Forwards session, recording and clip requests to the recorder as coroutines and turns each
 * outcome into the caller's answer, with a failure worded through localized_recorder_error.
 */
#include "app/recorder_commands.hpp"
#include "app/coroutine.hpp"

#include "app/application.hpp"
#include "app/state.hpp"
#include "protocol/rpc/methods.hpp"
#include "app/texts.hpp"

namespace talvo::app {
namespace {

Answer answer_of(Application& app, const std::optional<RequestFailure>& failure) {
  if (!failure) return json::Value(nullptr);
  return Error(localized_recorder_error(*app.state(), *failure));
}

}  // namespace

asio::awaitable<Answer> set_session_command(Application& app, bool active) {
  co_return answer_of(app, co_await set_session(app, active));
}

asio::awaitable<Answer> set_recording_command(Application& app, bool enabled) {
  co_return answer_of(app, co_await set_recording(app, enabled));
}

asio::awaitable<Answer> save_clip_now(Application& app) {
  auto state = app.state();
  // A null length leaves the choice to the recorder's configured one.
  json::Value params = json::Object{{"seconds", json::Value(nullptr)}};
  auto outcome = co_await state->recorder->request(std::string(rpc::method::kSaveClip), std::move(params));
  // A refused request ends here; success means the request was accepted, not that a clip exists.
  if (!outcome) co_return Error(localized_recorder_error(*state, outcome.failure()));
  co_return json::Value(nullptr);
}

}  // namespace talvo::app
