#pragma once
// The application configuration the program carries: product, the main
// window's options, the page policy and the local-file scope's start. Nothing
// here changes at run time.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvo::shell {

inline constexpr std::string_view kProductName = "TALVO DEDOR";
inline constexpr std::string_view kIdentifier = "es.talvo.dedor";
inline constexpr std::string_view kDescription = "TALVO DEDOR \xE2\x80\x94 app de escritorio";

// Our own pages are served from this origin; ipc from the second one.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://localhost";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

// The product mark in the page build; also the windows' icon.
inline constexpr std::string_view kMarkPath = "/talvo-mark.svg";

struct Rgba {
  uint8_t r, g, b, a;
};

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // a path of the embedded pages
  std::string_view title;
  int width = 800, height = 600;
  std::optional<int> min_width, min_height;
  bool center = false;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool focus = true;
  bool skip_taskbar = false;
  bool zoom_hotkeys = false;
  Rgba background{255, 255, 255, 255};
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .url = "index.html",
    .title = kProductName,
    .width = 1320,
    .height = 840,
    .min_width = 980,
    .min_height = 620,
    .center = true,
    .visible = false,
    .decorations = false,
    .resizable = true,
    .focus = true,
    .skip_taskbar = false,
    .zoom_hotkeys = false,
    .background = {0x11, 0x13, 0x15, 0xff},
};

// The policy sent with every page. The local-file origin is the loopback file
// server's (known only once it listens), inserted where {files} stands.
inline constexpr std::string_view kPolicyTemplate =
    "default-src 'self'; img-src 'self' asset: {files} data: blob:; media-src 'self' asset: {files} blob:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; connect-src ipc:";

}  // namespace talvo::shell
