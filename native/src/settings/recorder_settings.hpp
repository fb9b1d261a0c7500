#pragma once
// The part of the settings that tells the recorder what to capture and how.
// Stored inside the settings text and sent whole as the params of the
// recorder's applySettings. The numbers read as any unsigned 32-bit value;
// normalisation snaps them into what the recorder supports.

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/json/record.hpp"
#include "settings/audio_settings.hpp"
#include "settings/auto_clip_settings.hpp"
#include "settings/custom_game.hpp"
#include "settings/hotkeys.hpp"
#include "util/error.hpp"

namespace talvo::settings {

struct RecorderSettings {
  bool recording_enabled = true;
  // Empty in this record's defaults; the whole settings' defaults and
  // normalisation put the default clip folder here.
  std::filesystem::path clip_folder;
  uint32_t clip_seconds = 30;
  uint32_t buffer_seconds = 60;
  uint32_t fps = 60;
  uint32_t bitrate_mbps = 20;
  uint32_t max_height = 1080;
  bool record_desktop_without_game = false;
  Hotkeys hotkeys;
  AudioSettings audio;
  AutoClipSettings auto_clip;
  std::vector<CustomGame> custom_games;
  // Game ids not recorded at all; neither sorted nor de-duplicated.
  std::vector<std::string> disabled_games;
  bool sound_alerts = true;
  std::string language = "es";
  bool auto_session = false;
  friend bool operator==(const RecorderSettings&, const RecorderSettings&) = default;
};

// Recording on, empty clip folder, 30 s clips, 60 s buffer, 60 fps, 20 Mbps,
// 1080 lines, default hotkeys, audio and auto-clip, empty lists, "es".
RecorderSettings default_recorder_settings();

// Appends the compact text (members in declaration order). Fails only on a
// clip folder that is not valid UTF-8; `out` is then left as it was.
Result<void> write_recorder_settings_json(const RecorderSettings& settings, std::string& out);

// The record as a JSON value: an object of the 16 members, which a value keeps
// in key order at every level (audio, autoClip, ..., soundAlerts).
Result<json::Value> recorder_settings_to_value(const RecorderSettings& settings);

// Reads one record at the reader's position; missing members take the
// defaults of default_recorder_settings (so an empty clip folder).
Result<RecorderSettings> read_recorder_settings_json(json::Reader& reader);
Result<RecorderSettings> recorder_settings_from_value(const json::Value& value);

RecorderSettings clone_recorder_settings(const RecorderSettings& settings);

}  // namespace talvo::settings

namespace talvo::json {
template <>
struct RecordSpec<settings::RecorderSettings> {
  using R = settings::RecorderSettings;
  static constexpr std::string_view name = "RecorderSettings";
  static constexpr auto fields = std::make_tuple(
      field("recordingEnabled", &R::recording_enabled), field("clipFolder", &R::clip_folder),
      field("clipSeconds", &R::clip_seconds), field("bufferSeconds", &R::buffer_seconds), field("fps", &R::fps),
      field("bitrateMbps", &R::bitrate_mbps), field("maxHeight", &R::max_height),
      field("recordDesktopWithoutGame", &R::record_desktop_without_game), field("hotkeys", &R::hotkeys),
      field("audio", &R::audio), field("autoClip", &R::auto_clip), field("customGames", &R::custom_games),
      field("disabledGames", &R::disabled_games), field("soundAlerts", &R::sound_alerts),
      field("language", &R::language), field("autoSession", &R::auto_session));
  static R defaults() { return settings::default_recorder_settings(); }
};
}  // namespace talvo::json
