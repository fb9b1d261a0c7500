#pragma once
// The whole of the user's configuration, stored as one compact JSON text
// under the settings key "app" and exchanged with the page in the same form.
// Neither reader normalises: a value of the right JSON type stays as read
// until normalize_settings runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/json/record.hpp"
#include "settings/recorder_settings.hpp"
#include "util/error.hpp"

namespace talvo::settings {

// The settings key the record is stored under.
inline constexpr std::string_view kSettingsKey = "app";

// Member initialisers hold the defaults except the recorder's clip folder,
// which default_settings() fills from the user's profile: make records with
// default_settings(), not AppSettings{}.
struct AppSettings {
  std::string language = "es";
  bool launch_at_startup = true;
  bool start_minimized = false;
  bool close_to_tray = true;
  bool notifications = true;
  bool overlay = true;
  std::string overlay_corner = "topRight";
  uint32_t discord_limit_mb = 10;
  std::string accent = "amber";
  bool auto_update = true;
  // Gibibytes; none means no limit (0 is a limit of 0).
  std::optional<uint32_t> storage_limit_gb;
  uint32_t trash_days = 30;
  std::vector<std::filesystem::path> library_folders;
  bool onboarding_done = false;
  RecorderSettings recorder;
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The default record, the clip folder computed now from the environment.
AppSettings default_settings();

// Appends the compact text: fifteen members in declaration order, each one
// written even at its default. Fails only on a path that is not valid UTF-8
// ("path contains invalid UTF-8 characters"); `out` is then left as it was.
Result<void> write_settings_json(const AppSettings& settings, std::string& out);
// The same text on its own.
Result<std::string> settings_to_json(const AppSettings& settings);

// From JSON text: white space around the record allowed, anything after it
// rejected, 127 levels of nesting at most. Missing members take the defaults
// of default_settings(); a present `recorder` takes its own record's defaults
// for what it lacks (an empty clip folder).
Result<AppSettings> parse_settings(std::string_view text);
// From a parsed value (an object or an array), by the same rules.
Result<AppSettings> settings_from_value(const json::Value& value);

AppSettings clone_settings(const AppSettings& settings);

}  // namespace talvo::settings

namespace talvo::json {
template <>
struct RecordSpec<settings::AppSettings> {
  using S = settings::AppSettings;
  static constexpr std::string_view name = "AppSettings";
  static constexpr auto fields = std::make_tuple(
      field("language", &S::language), field("launchAtStartup", &S::launch_at_startup),
      field("startMinimized", &S::start_minimized), field("closeToTray", &S::close_to_tray),
      field("notifications", &S::notifications), field("overlay", &S::overlay),
      field("overlayCorner", &S::overlay_corner), field("discordLimitMb", &S::discord_limit_mb),
      field("accent", &S::accent), field("autoUpdate", &S::auto_update),
      field("storageLimitGb", &S::storage_limit_gb), field("trashDays", &S::trash_days),
      field("libraryFolders", &S::library_folders), field("onboardingDone", &S::onboarding_done),
      field("recorder", &S::recorder));
  static S defaults() { return settings::default_settings(); }
};
}  // namespace talvo::json
