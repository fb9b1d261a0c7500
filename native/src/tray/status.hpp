#pragma once
// The tray's view of the recorder link's status, from the link's snapshot
// (connected, and the recorder's last reported state).

#include <optional>

#include "protocol/rpc/events.hpp"
#include "tray/host.hpp"

namespace talvo::tray {

TrayStatus tray_status(bool connected, const std::optional<rpc::StateEvent>& state);

}  // namespace talvo::tray
