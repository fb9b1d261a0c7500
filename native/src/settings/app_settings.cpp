/*
 * Builds the default settings and converts settings to and from JSON, leaving the member-by-member
 * work to the JSON layer and the record's RecordSpec.
 */
#include "settings/app_settings.hpp"

#include "settings/clip_folder.hpp"

namespace talvo::settings {

AppSettings default_settings() {
  AppSettings s;
  s.recorder = default_recorder_settings();
  s.recorder.clip_folder = default_clip_folder();
  return s;
}

Result<void> write_settings_json(const AppSettings& settings, std::string& out) {
  std::size_t before = out.size();
  if (!json::Codec<AppSettings>::write_text(out, settings)) {
    // The text may already hold part of the record when the write fails; cutting back to the old
    // length keeps only what the caller had.
    out.resize(before);
    return Error(std::string(json::kInvalidPathText));
  }
  return ok();
}

Result<std::string> settings_to_json(const AppSettings& settings) {
  std::string out;
  auto written = write_settings_json(settings, out);
  if (!written) return std::move(written).error();
  return out;
}

Result<AppSettings> parse_settings(std::string_view text) { return json::from_text<AppSettings>(text); }

Result<AppSettings> settings_from_value(const json::Value& value) { return json::from_value<AppSettings>(value); }

AppSettings clone_settings(const AppSettings& settings) { return settings; }

}  // namespace talvo::settings
