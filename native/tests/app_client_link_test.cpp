/*
 * Checks how the app presents the recorder's condition: request_failure turns a request error into
 * a kind and a text, and status_view turns a status into JSON plus plain fields. Both are called
 * directly on values made here, so no recorder runs.
 */
#include <gtest/gtest.h>

#include "app/client_link.hpp"
#include "protocol/json/writer.hpp"

namespace app = talvo::app;
namespace recorder = talvo::recorder;
namespace rpc = talvo::rpc;

TEST(ClientLink, FailureKindsKeepTheirMeaning) {
  struct Case {
    recorder::RequestError error;
    app::FailureKind kind;
    std::string text;
  } cases[] = {
      {recorder::RecorderError::NotRunning, app::FailureKind::NotRunning, ""},
      {recorder::RecorderError::Restarting, app::FailureKind::Restarting, ""},
      {recorder::RecorderError::Disconnected, app::FailureKind::Disconnected, ""},
      {recorder::RecorderError::Timeout, app::FailureKind::Timeout, ""},
      {recorder::RemoteError{"disco lleno"}, app::FailureKind::Remote, "disco lleno"},
      {talvo::Error("path contains invalid UTF-8 characters"), app::FailureKind::Other,
       "path contains invalid UTF-8 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto f = app::request_failure(c.error);
    EXPECT_EQ(f.kind, c.kind);
    // Rows with an empty text check the kind alone; the others also require the original message
    // to come through unchanged.
    if (!c.text.empty()) {
      EXPECT_EQ(f.error.to_string(), c.text);
    }
  }
}

TEST(ClientLink, StatusViewReadsStateAndSession) {
  recorder::RecorderStatus s;
  // A default status is the disconnected case. Its JSON still carries all six keys, with null
  // where nothing is known.
  auto idle = app::status_view(s);
  EXPECT_FALSE(idle.connected);
  EXPECT_FALSE(idle.state.has_value());
  EXPECT_EQ(talvo::json::to_string(idle.json),
            R"({"connected":false,"recorderVersion":null,"state":null,"capabilities":null,"perf":null,"lastError":null})");

  s.connected = true;
  rpc::StateEvent state;
  state.state = rpc::RecorderState::Paused;
  rpc::SessionStatus session;
  // Set to true so that session_auto below cannot pass on a false default.
  session.is_auto = true;
  state.session = session;
  s.state = state;
  auto v = app::status_view(s);
  EXPECT_TRUE(v.connected);
  EXPECT_EQ(v.state, "paused");
  EXPECT_TRUE(v.has_session);
  EXPECT_TRUE(v.session_auto);
  ASSERT_TRUE(v.report.has_value());
}
