#pragma once
// The system tray facility under the tray: one icon with a tooltip and a
// menu. The logic above it (tray.hpp, actions.hpp) is tested with a fake.
//
// Thread rules: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tray/labels.hpp"
#include "util/error.hpp"

namespace talvo::tray {

enum class IconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct IconEvent {
  IconEventKind kind = IconEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

struct TraySpec {
  std::string id;
  std::span<const std::uint8_t> png;
  std::string tooltip;
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = false;
  std::function<void(std::string_view entry_id)> on_menu;
  std::function<void(const IconEvent&)> on_icon;
};

class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  virtual Result<void> create(const TraySpec& spec) = 0;
  virtual Result<void> set_text(std::string_view entry_id, std::string_view text) = 0;
  virtual Result<void> set_enabled(std::string_view entry_id, bool enabled) = 0;
  // True when the icon with that id exists.
  virtual bool has_icon(std::string_view icon_id) = 0;
  virtual Result<void> set_tooltip(std::string_view text) = 0;
  // What the menu shows now, in order (for checks and diagnostics).
  virtual std::vector<MenuEntry> entries() = 0;
};

// The desktop's status-notifier tray (libayatana-appindicator). Without a
// tray host on the session the icon simply does not show; nothing fails.
std::shared_ptr<TrayBackend> make_indicator_backend();

// Checks that the bytes are a PNG image that decodes; gives its size.
struct ImageSize {
  int width = 0;
  int height = 0;
  bool alpha = false;
};
Result<ImageSize> decode_png(std::span<const std::uint8_t> png);

}  // namespace talvo::tray
