// Defaults and comparisons of the records nested in the recorder settings.
#include "settings/audio_settings.hpp"
#include "settings/auto_clip_settings.hpp"
#include "settings/custom_game.hpp"
#include "settings/hotkeys.hpp"

namespace talvo::settings {

// Makes the default hotkeys and compares settings records member by member, as they stand: hotkeys
// that hotkey_compare_key treats as one, "Ctrl + alt + F9" and "Ctrl+Alt+F9", still differ here.
Hotkeys default_hotkeys() { return Hotkeys{}; }

bool hotkeys_equal(const Hotkeys& a, const Hotkeys& b) {
  return a.save_clip == b.save_clip && a.screenshot == b.screenshot && a.toggle_recording == b.toggle_recording &&
         a.toggle_session == b.toggle_session;
}

// The members are listed by hand, so one added to the record must be added here too, or changes to
// it go unnoticed.
bool audio_settings_equal(const AudioSettings& a, const AudioSettings& b) {
  return a.system_enabled == b.system_enabled && a.system_device == b.system_device &&
         a.system_volume == b.system_volume && a.mic_enabled == b.mic_enabled && a.mic_device == b.mic_device &&
         a.mic_volume == b.mic_volume;
}

bool auto_clip_settings_equal(const AutoClipSettings& a, const AutoClipSettings& b) {
  return a.enabled == b.enabled && a.pre_seconds == b.pre_seconds && a.post_seconds == b.post_seconds &&
         a.disabled_games == b.disabled_games;
}

// Order and repeats count: the same games in another order are unequal.
bool custom_games_equal(const std::vector<CustomGame>& a, const std::vector<CustomGame>& b) { return a == b; }

}  // namespace talvo::settings
