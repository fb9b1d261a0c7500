#pragma once
// The four global key combinations the recorder watches. A text is a key name
// after its modifiers, joined by "+" ("Ctrl+Alt+F9"); the empty text means no
// key is assigned. The texts are carried, never parsed here.

#include <string>
#include <tuple>

#include "protocol/json/record.hpp"

namespace talvo::settings {

struct Hotkeys {
  std::string save_clip = "F8";
  std::string screenshot = "F7";
  std::string toggle_recording = "Ctrl+Alt+F9";
  std::string toggle_session = "Ctrl+Alt+F10";
  friend bool operator==(const Hotkeys&, const Hotkeys&) = default;
};

Hotkeys default_hotkeys();

// Byte for byte: "f8" and "F8" differ here, although normalisation treats
// them as the same key.
bool hotkeys_equal(const Hotkeys& a, const Hotkeys& b);

}  // namespace talvo::settings

namespace talvo::json {
template <>
struct RecordSpec<settings::Hotkeys> {
  using H = settings::Hotkeys;
  static constexpr std::string_view name = "Hotkeys";
  static constexpr auto fields =
      std::make_tuple(field("saveClip", &H::save_clip), field("screenshot", &H::screenshot),
                      field("toggleRecording", &H::toggle_recording), field("toggleSession", &H::toggle_session));
  static H defaults() { return settings::default_hotkeys(); }
};
}  // namespace talvo::json
