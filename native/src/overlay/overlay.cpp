/*
 * Shows a notice by creating the window on first need, handing over or parking the text, placing
 * the window and starting a hide timer. The shared OverlayState links these steps:
 * on_overlay_ready delivers what show_overlay parked, and the generation number tells a late timer
 * whether its notice is still the latest.
 */
#include "overlay/overlay.hpp"

#include <iostream>

namespace talvo::overlay {
namespace {

constexpr std::string_view kCreateFailed = "aviso en el juego: no se pudo crear la ventana: ";
constexpr std::string_view kCaptureFailed = "aviso en el juego: no se pudo excluir de la captura: ";
constexpr double kDefaultDpi = 96.0;

}  // namespace

bool show_overlay(OverlayHost& host, const OverlayToast& toast) {
  OverlayState& state = host.overlay_state();
  OverlayWindow& window = host.overlay_window();
  if (!window.exists()) {
    if (auto r = window.create([&host] { on_overlay_ready(host); }); !r) {
      std::cerr << kCreateFailed << r.error().to_string() << std::endl;
      return false;
    }
  }
  if (!window.has_native_handle()) return false;

  // fetch_add returns the old count, so adding 1 gives this notice's own number. If notice 2
  // arrives while notice 1's timer runs, that timer finds 2 instead of 1 and leaves the window up;
  // notice 2's timer hides it.
  std::uint64_t generation = state.generation.fetch_add(1) + 1;
  std::string corner = toast.corner;
  {
    std::lock_guard lock(state.pending_mutex);
    if (state.ready) window.deliver(to_value(toast));
    else state.pending = toast;
  }

  auto monitor = window.foreground_monitor();
  WorkArea area = monitor ? monitor->work_area : WorkArea{};
  // An unknown DPI counts as 96, which is scale 1.
  double dpi = monitor && monitor->dpi ? *monitor->dpi : kDefaultDpi;
  window.place_and_show(place_overlay(area, dpi, corner));

  if (!state.capture_excluded) host.post_to_main([&host] { exclude_overlay_from_capture(host); });
  host.run_after(kAutoHide, [&host, generation] { overlay_auto_hide(host, generation); });
  return true;
}

void on_overlay_ready(OverlayHost& host) {
  OverlayState& state = host.overlay_state();
  std::lock_guard lock(state.pending_mutex);
  // Set under the lock, so show_overlay cannot park a notice after this function has looked for
  // one.
  state.ready = true;
  if (!state.pending) return;
  OverlayToast parked = std::move(*state.pending);
  state.pending.reset();
  host.overlay_window().deliver(to_value(parked));
}

void overlay_auto_hide(OverlayHost& host, std::uint64_t generation) {
  if (host.overlay_state().generation.load() != generation) return;
  OverlayWindow& window = host.overlay_window();
  if (window.exists() && window.has_native_handle()) window.hide();
}

void exclude_overlay_from_capture(OverlayHost& host) {
  OverlayState& state = host.overlay_state();
  // Checked again here because several notices may have posted this task before the first one ran.
  // A failure leaves the flag false, so the next notice tries again.
  if (state.capture_excluded) return;
  auto r = host.overlay_window().exclude_from_capture();
  if (r) {
    state.capture_excluded = true;
    return;
  }
  std::cerr << kCaptureFailed << r.error().to_string() << std::endl;
}

bool main_window_active(OverlayHost& host) {
  auto visible = host.main_window_visible();
  if (!visible || !*visible) return false;
  auto focused = host.main_window_focused();
  return focused && *focused;
}

void overlay_preview(OverlayHost& host) {
  OverlaySettings s = host.settings();
  OverlayToast toast{"clip", host.translate(s.language, "notify.clipSaved"),
                     host.translate(s.language, "overlay.previewDetail"), s.overlay_corner,
                     host.accent_color(s.accent)};
  (void)show_overlay(host, toast);
}

}  // namespace talvo::overlay
