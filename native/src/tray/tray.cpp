/*
 * Creates the tray through a backend and later re-labels it. build_tray leaves the backend with
 * the host, wrapped in TrayItems; refresh_tray fetches it from there, works out the texts on the
 * calling thread and posts only the backend calls to the main thread.
 */
#include "tray/tray.hpp"

#include "tray/actions.hpp"
#include "tray/icon.hpp"

namespace talvo::tray {

Result<void> build_tray(TrayHost& host, std::shared_ptr<TrayBackend> backend) {
  std::string language = host.language();
  auto translate = [&host](std::string_view lang, std::string_view key) { return host.translate(lang, key); };
  TraySpec spec;
  spec.menu = initial_menu(language, translate);
  // Decoded only as a check: a bad image fails here, before the backend creates anything, while
  // the spec carries the PNG itself.
  auto image = decode_png(tray_icon_png());
  if (!image) return std::move(image).error();
  spec.id = std::string(kTrayId);
  spec.png = tray_icon_png();
  spec.tooltip = std::string(kTooltip);
  spec.menu_on_left_click = false;
  spec.on_menu = [&host](std::string_view id) { on_tray_menu_event(host, id); };
  spec.on_icon = [&host](const IconEvent& e) { on_tray_icon_event(host, e); };
  if (auto r = backend->create(spec); !r) return r;
  // Stored only after create succeeds, so a failed build leaves nothing new for refresh_tray to
  // find.
  host.store_tray_items(std::make_shared<TrayItems>(std::move(backend)));
  return ok();
}

void refresh_tray(TrayHost& host, const TrayStatus& status) {
  auto items = host.tray_items();
  if (!items) return;
  auto translate = [&host](std::string_view lang, std::string_view key) { return host.translate(lang, key); };
  TrayLabels labels = tray_labels(host.language(), status, translate);
  // The closure owns its labels and shares the items, so it needs neither `status` nor `host` when
  // it runs later.
  host.post_to_main([items, labels = std::move(labels)] {
    // Each step stands alone: a failure of one leaves the others to run.
    TrayBackend& b = items->backend();
    (void)b.set_text("status", labels.status);
    (void)b.set_text("toggle", labels.toggle);
    (void)b.set_text("session", labels.session);
    (void)b.set_enabled("session", labels.session_enabled);
    (void)b.set_enabled("save", labels.save_enabled);
    for (const auto& [id, text] : labels.fixed) (void)b.set_text(id, text);
    if (b.has_icon(kTrayId)) (void)b.set_tooltip(labels.tooltip);
  });
}

}  // namespace talvo::tray
