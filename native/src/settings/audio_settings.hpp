#pragma once
// The two sound sources the recorder records.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "protocol/json/record.hpp"

namespace talvo::settings {

struct AudioSettings {
  bool system_enabled = true;
  // Id of the output device as the recorder lists it; none means the system's
  // default device (which differs from an empty id).
  std::optional<std::string> system_device;
  // Percent; any value reads, normalisation caps it at 200.
  uint32_t system_volume = 100;
  bool mic_enabled = true;
  std::optional<std::string> mic_device;
  uint32_t mic_volume = 100;
  friend bool operator==(const AudioSettings&, const AudioSettings&) = default;
};

bool audio_settings_equal(const AudioSettings& a, const AudioSettings& b);

}  // namespace talvo::settings

namespace talvo::json {
template <>
struct RecordSpec<settings::AudioSettings> {
  using A = settings::AudioSettings;
  static constexpr std::string_view name = "AudioSettings";
  static constexpr auto fields = std::make_tuple(
      field("systemEnabled", &A::system_enabled), field("systemDevice", &A::system_device),
      field("systemVolume", &A::system_volume), field("micEnabled", &A::mic_enabled),
      field("micDevice", &A::mic_device), field("micVolume", &A::mic_volume));
  static A defaults() { return A{}; }
};
}  // namespace talvo::json
