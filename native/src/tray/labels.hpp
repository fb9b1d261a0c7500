#pragma once
// The tray's texts, worked out from the recorder status alone: no GTK, no
// state. The backend only shows what these functions give.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/host.hpp"

namespace talvo::tray {

using Translate = std::function<std::string(std::string_view language, std::string_view key)>;

inline constexpr std::string_view kTrayId = "talvo";
inline constexpr std::string_view kTooltip = "TALVO DEDOR";
// The product name, an em dash and the status line.
inline constexpr std::string_view kTooltipPrefix = "TALVO DEDOR \xE2\x80\x94 ";
// Between a status text and a game name: a middle dot between spaces.
inline constexpr std::string_view kGameSeparator = " \xC2\xB7 ";

// One menu entry; separators have no id.
struct MenuEntry {
  std::string id;
  std::string text;
  bool enabled = true;
  bool separator = false;
};

// The nine entries as built, in the language given.
std::vector<MenuEntry> initial_menu(std::string_view language, const Translate& translate);

// What refresh_tray sets: every entry's text (the fixed ones too, so that a
// language change reaches the whole menu), the session and save entries'
// states and the tooltip.
struct TrayLabels {
  std::string status;
  std::string toggle;
  std::string session;
  bool session_enabled = false;
  bool save_enabled = false;
  std::string tooltip;
  // The entries whose text depends only on the language, by id.
  std::vector<std::pair<std::string, std::string>> fixed;
};
TrayLabels tray_labels(std::string_view language, const TrayStatus& status, const Translate& translate);

}  // namespace talvo::tray
