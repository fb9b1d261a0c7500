/*
 * Reduces the recorder link's snapshot to the plain values the tray's labels are worked out from:
 * tray_status copies the connected flag, converts the state through kind_of and keeps the game's
 * id and name.
 */
#include "tray/status.hpp"

namespace talvo::tray {
namespace {

RecorderStateKind kind_of(rpc::RecorderState s) {
  switch (s) {
    case rpc::RecorderState::Starting: return RecorderStateKind::Starting;
    case rpc::RecorderState::Idle: return RecorderStateKind::Idle;
    case rpc::RecorderState::Recording: return RecorderStateKind::Recording;
    case rpc::RecorderState::Paused: return RecorderStateKind::Paused;
    case rpc::RecorderState::Error: return RecorderStateKind::Error;
  }
  // Reached only by a value outside the enumerators, which then shows as an error.
  return RecorderStateKind::Error;
}

}  // namespace

TrayStatus tray_status(bool connected, const std::optional<rpc::StateEvent>& state) {
  TrayStatus out;
  out.connected = connected;
  // With nothing reported yet `state` stays empty; while connected, tray_labels words that as
  // starting.
  if (!state) return out;
  TrayRecorderState s;
  s.state = kind_of(state->state);
  if (state->game) s.game = TrayGame{state->game->id, state->game->name};
  s.session = state->session.has_value();
  out.state = std::move(s);
  return out;
}

}  // namespace talvo::tray
