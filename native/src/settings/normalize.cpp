/*
 * Brings a settings record within the ranges and choices listed here. normalize_settings takes the
 * record by value, corrects it field by field and returns it; no record is refused, since a bad
 * value is replaced and a repeated hotkey or unusable folder is dropped. Order matters twice:
 * clip_seconds is snapped before buffer_seconds is compared with it, and language is settled
 * before the recorder's copy is taken.
 */
#include "settings/normalize.hpp"

#include <algorithm>
#include <unordered_set>

#include "settings/accent.hpp"
#include "settings/clip_folder.hpp"
#include "util/unicode.hpp"

namespace talvo::settings {
namespace {

// Nearest allowed length; a tie goes to the larger.
uint32_t snap_clip_seconds(uint32_t value) {
  uint32_t best = kClipLengths[0];
  uint64_t best_distance = UINT64_MAX;
  for (uint32_t length : kClipLengths) {
    // Subtracts the smaller from the larger, as an unsigned difference would otherwise wrap.
    uint64_t distance = value > length ? uint64_t{value} - length : uint64_t{length} - value;
    // The later of two equally near lengths wins, so the tie rule relies on kClipLengths being in
    // ascending order.
    if (distance <= best_distance) {
      best = length;
      best_distance = distance;
    }
  }
  return best;
}

// Fixed cut-offs, not the nearest value: 40 gives 30, but 41 already gives 60.
uint32_t snap_fps(uint32_t fps) {
  if (fps <= 40) return 30;
  if (fps <= 90) return 60;
  return 120;
}

uint32_t snap_height(uint32_t height) {
  if (height <= 540) return 480;
  if (height <= 900) return 720;
  if (height <= 1260) return 1080;
  if (height <= 1800) return 1440;
  return 2160;
}

// Rounds down to an allowed limit, so 499 gives 50; only values below 10 are raised.
uint32_t snap_discord_limit(uint32_t mb) {
  if (mb < 50) return 10;
  if (mb < 500) return 50;
  return 500;
}

bool is_overlay_corner(std::string_view corner) {
  return std::find(std::begin(kOverlayCorners), std::end(kOverlayCorners), corner) != std::end(kOverlayCorners);
}

}  // namespace

std::string hotkey_compare_key(std::string_view hotkey) {
  std::string key = unicode::to_lower(hotkey);
  std::erase(key, ' ');
  return key;
}

void dedupe_hotkeys(Hotkeys& hotkeys) {
  std::vector<std::string> seen;
  for (std::string* text : {&hotkeys.save_clip, &hotkeys.screenshot, &hotkeys.toggle_recording,
                            &hotkeys.toggle_session}) {
    if (text->empty()) continue;
    std::string key = hotkey_compare_key(*text);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
      // The earlier field keeps the combination: "Ctrl + F9" followed by "ctrl+f9" leaves the
      // second unassigned.
      text->clear();
      continue;
    }
    seen.push_back(std::move(key));
  }
}

void dedupe_library_folders(std::vector<std::filesystem::path>& folders, paths::Rules rules) {
  std::unordered_set<std::string> seen;
  std::erase_if(folders, [&](const std::filesystem::path& folder) {
    const std::string& text = folder.native();
    if (!paths::is_absolute(text, rules)) return true;
    // insert reports false for a folder already seen, so the first spelling stays and later ones
    // that differ only in case go.
    return !seen.insert(unicode::to_lower(text)).second;
  });
}

AppSettings normalize_settings(AppSettings s, paths::Rules rules, const std::filesystem::path& fallback_folder) {
  RecorderSettings& r = s.recorder;
  if (r.clip_folder.empty() || !paths::is_absolute(r.clip_folder.native(), rules)) r.clip_folder = fallback_folder;
  r.clip_seconds = snap_clip_seconds(r.clip_seconds);
  // A buffer is raised to at least the clip length; only one that is already long enough is capped
  // at kMaxBufferSeconds.
  r.buffer_seconds = r.buffer_seconds < r.clip_seconds ? r.clip_seconds : std::min(r.buffer_seconds, kMaxBufferSeconds);
  r.fps = snap_fps(r.fps);
  r.bitrate_mbps = std::clamp<uint32_t>(r.bitrate_mbps, 2, 100);
  r.max_height = snap_height(r.max_height);
  r.audio.system_volume = std::min(r.audio.system_volume, kMaxVolume);
  r.audio.mic_volume = std::min(r.audio.mic_volume, kMaxVolume);
  dedupe_hotkeys(r.hotkeys);
  if (s.language != "en") s.language = "es";
  r.language = s.language;
  s.trash_days = std::clamp<uint32_t>(s.trash_days, 1, 365);
  if (!is_overlay_corner(s.overlay_corner)) s.overlay_corner = std::string(kDefaultOverlayCorner);
  if (!is_accent_name(s.accent)) s.accent = std::string(kDefaultAccent);
  s.discord_limit_mb = snap_discord_limit(s.discord_limit_mb);
  dedupe_library_folders(s.library_folders, rules);
  return s;
}

AppSettings normalize_settings(AppSettings settings) {
  return normalize_settings(std::move(settings), paths::kHostRules, default_clip_folder());
}

}  // namespace talvo::settings
