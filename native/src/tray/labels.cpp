#include "tray/labels.hpp"

#include "util/unicode.hpp"

namespace talvo::tray {
namespace {

// A game's name in a menu, which cannot isolate it from the words before it.
std::string shown_name(std::string_view name) { return unicode::without_bidi_controls(name); }

std::string status_line(std::string_view lang, const TrayStatus& s, const Translate& t) {
  if (!s.connected) return t(lang, "status.offline");
  if (!s.state) return t(lang, "status.starting");
  const TrayRecorderState& st = *s.state;
  if (st.session) {
    std::string line = t(lang, "status.session");
    // The desktop pseudo-game says nothing a full recording does not.
    if (st.game && st.game->id != "desktop") line += std::string(kGameSeparator) + shown_name(st.game->name);
    return line;
  }
  switch (st.state) {
    case RecorderStateKind::Starting: return t(lang, "status.starting");
    case RecorderStateKind::Idle: return t(lang, "status.idle");
    case RecorderStateKind::Recording: {
      std::string line = t(lang, "status.recording");
      // The desktop pseudo-game is named in the interface's language, not as
      // the recorder happened to name it.
      if (st.game)
        line += std::string(kGameSeparator) + (st.game->id == "desktop" ? t(lang, "game.desktop") : shown_name(st.game->name));
      return line;
    }
    case RecorderStateKind::Paused: return t(lang, "status.paused");
    case RecorderStateKind::Error: return t(lang, "status.error");
  }
  return t(lang, "status.error");
}

// The entries whose text only the language changes, with their keys.
constexpr std::pair<std::string_view, std::string_view> kFixedEntries[] = {
    {"save", "tray.saveClip"}, {"open", "tray.open"}, {"folder", "tray.folder"}, {"quit", "tray.quit"}};

}  // namespace

std::vector<MenuEntry> initial_menu(std::string_view language, const Translate& t) {
  return {
      {"status", t(language, "status.starting"), false, false},
      {"", "", true, true},
      {"save", t(language, "tray.saveClip"), true, false},
      {"session", t(language, "tray.sessionStart"), true, false},
      {"toggle", t(language, "tray.pause"), true, false},
      {"open", t(language, "tray.open"), true, false},
      {"folder", t(language, "tray.folder"), true, false},
      {"", "", true, true},
      {"quit", t(language, "tray.quit"), true, false},
  };
}

TrayLabels tray_labels(std::string_view language, const TrayStatus& status, const Translate& t) {
  TrayLabels labels;
  labels.status = status_line(language, status, t);
  bool paused = status.state && status.state->state == RecorderStateKind::Paused;
  labels.toggle = t(language, paused ? "tray.resume" : "tray.pause");
  bool in_session = status.connected && status.state && status.state->session;
  labels.session = t(language, in_session ? "tray.sessionStop" : "tray.sessionStart");
  // The entries mean what the window's controls mean: a full recording does
  // not start while recording is paused (it can always be stopped), and a
  // clip is saved only while something is being recorded.
  labels.session_enabled = status.connected && (in_session || !paused);
  labels.save_enabled = status.connected && status.state && status.state->state == RecorderStateKind::Recording;
  labels.tooltip = std::string(kTooltipPrefix) + labels.status;
  for (const auto& [id, key] : kFixedEntries) labels.fixed.emplace_back(id, t(language, key));
  return labels;
}

}  // namespace talvo::tray
