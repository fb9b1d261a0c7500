/*
 * Converts the recorder settings to and from JSON, as text or as a value, through the member table
 * of the header's RecordSpec.
 */
#include "settings/recorder_settings.hpp"

namespace talvo::settings {

RecorderSettings default_recorder_settings() { return RecorderSettings{}; }

Result<void> write_recorder_settings_json(const RecorderSettings& settings, std::string& out) {
  std::size_t before = out.size();
  if (!json::Codec<RecorderSettings>::write_text(out, settings)) {
    // The codec may have appended part of the record before failing; cutting back to the old
    // length keeps what the caller had already written.
    out.resize(before);
    return Error(std::string(json::kInvalidPathText));
  }
  return ok();
}

Result<json::Value> recorder_settings_to_value(const RecorderSettings& settings) { return json::to_value(settings); }

Result<RecorderSettings> read_recorder_settings_json(json::Reader& reader) {
  RecorderSettings out;
  if (!json::Codec<RecorderSettings>::read(reader, out)) return Error(reader.error());
  return out;
}

Result<RecorderSettings> recorder_settings_from_value(const json::Value& value) {
  return json::from_value<RecorderSettings>(value);
}

RecorderSettings clone_recorder_settings(const RecorderSettings& settings) { return settings; }

}  // namespace talvo::settings
