#pragma once
// The method names of the recorder protocol, compared byte for byte.

#include <string_view>

namespace talvo::rpc::method {

// Requests the desktop sends.
inline constexpr std::string_view kHello = "hello";
inline constexpr std::string_view kGetCapabilities = "getCapabilities";
inline constexpr std::string_view kApplySettings = "applySettings";
inline constexpr std::string_view kSetSession = "setSession";
inline constexpr std::string_view kSetRecording = "setRecording";
inline constexpr std::string_view kSaveClip = "saveClip";
inline constexpr std::string_view kMediaProbe = "media.probe";
inline constexpr std::string_view kMediaThumbnail = "media.thumbnail";
inline constexpr std::string_view kMediaTrim = "media.trim";
inline constexpr std::string_view kShutdown = "shutdown";

// Media requests are the slow ones; their names share this prefix.
inline constexpr std::string_view kMediaPrefix = "media.";

// Notifications the desktop handles; any other method is ignored.
inline constexpr std::string_view kPerfSample = "perfSample";
inline constexpr std::string_view kState = "state";
inline constexpr std::string_view kWarning = "warning";
inline constexpr std::string_view kGameEvent = "gameEvent";
inline constexpr std::string_view kClipSaved = "clipSaved";
inline constexpr std::string_view kSessionSaved = "sessionSaved";
inline constexpr std::string_view kClipFailed = "clipFailed";
inline constexpr std::string_view kSessionFailed = "sessionFailed";
inline constexpr std::string_view kScreenshotSaved = "screenshotSaved";

}  // namespace talvo::rpc::method
