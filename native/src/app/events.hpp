#pragma once
// The events the native side sends to every page, by name. The payload of
// each is written next to the code that emits it.

#include <string_view>

namespace talvo::app::event {

inline constexpr std::string_view kRecorderStatus = "recorder://status";
inline constexpr std::string_view kRecorderWarning = "recorder://warning";
inline constexpr std::string_view kRecorderGameEvent = "recorder://game-event";
inline constexpr std::string_view kRecorderClipFailed = "recorder://clip-failed";
inline constexpr std::string_view kRecorderSessionFailed = "recorder://session-failed";
inline constexpr std::string_view kLibraryChanged = "library://changed";
inline constexpr std::string_view kLibraryImportProgress = "library://import-progress";
// A clip the recorder wrote whose row could not be stored (yet): {path, reason}.
inline constexpr std::string_view kLibraryClipNotStored = "library://clip-not-stored";
inline constexpr std::string_view kSettingsChanged = "settings://changed";
inline constexpr std::string_view kUpdateState = "update://state";

}  // namespace talvo::app::event

namespace talvo::app::reason {

// The `reason` of a library://changed payload.
inline constexpr std::string_view kClipSaved = "clipSaved";
inline constexpr std::string_view kSessionSaved = "sessionSaved";
inline constexpr std::string_view kScreenshotSaved = "screenshotSaved";
inline constexpr std::string_view kUpdated = "updated";
inline constexpr std::string_view kTrashed = "trashed";
inline constexpr std::string_view kRestored = "restored";
inline constexpr std::string_view kDeleted = "deleted";
inline constexpr std::string_view kTrimmed = "trimmed";
inline constexpr std::string_view kExported = "exported";
inline constexpr std::string_view kImport = "import";
inline constexpr std::string_view kHousekeeping = "housekeeping";
inline constexpr std::string_view kStorageLimit = "storageLimit";

}  // namespace talvo::app::reason
