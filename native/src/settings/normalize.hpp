#pragma once
// Turns settings from untrusted places (the stored text, the page) into ones
// the rest of the program can rely on: every value snapped into its allowed
// set, never a rejection. Applying it twice changes nothing more.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_settings.hpp"
#include "util/paths.hpp"

namespace talvo::settings {

inline constexpr uint32_t kClipLengths[] = {30, 60, 180, 300};
inline constexpr uint32_t kMaxBufferSeconds = 600;
inline constexpr uint32_t kMaxVolume = 200;
inline constexpr std::string_view kOverlayCorners[] = {"topLeft", "topRight", "bottomLeft", "bottomRight"};
inline constexpr std::string_view kDefaultOverlayCorner = "topRight";

// The host's rules and default clip folder.
AppSettings normalize_settings(AppSettings settings);

// The same under given path rules, with a given folder for an empty or
// relative clip folder.
AppSettings normalize_settings(AppSettings settings, paths::Rules rules, const std::filesystem::path& fallback_folder);

// Lower case by the full mapping, every U+0020 removed (no other white
// space): "Ctrl + alt + F9" and "Ctrl+Alt+F9" give the same key.
std::string hotkey_compare_key(std::string_view hotkey);

// Clears every hotkey whose key repeats an earlier non-empty one (in the order
// saveClip, screenshot, toggleRecording, toggleSession); kept texts stay as
// written.
void dedupe_hotkeys(Hotkeys& hotkeys);

// Drops relative paths and every path whose lower-cased text (ill-formed
// parts as U+FFFD) repeats an earlier one; the rest keep order and text.
// Whole texts only: "C:\a" and "C:\a\" are different entries.
void dedupe_library_folders(std::vector<std::filesystem::path>& folders, paths::Rules rules = paths::kHostRules);

}  // namespace talvo::settings
