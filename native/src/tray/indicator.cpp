// The tray on the desktop's status-notifier facility (libayatana-appindicator).
//
// What the facility lacks: it takes the icon from a file, so the image is
// written once into a private runtime folder; it offers no tooltip, so the
// tooltip text becomes the indicator's title, which tray hosts show in its
// place; and a primary click always opens the menu, so the middle click (the
// facility's secondary activation) opens the main window instead of the left.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tray/backend.hpp"

namespace talvo::tray {
namespace {

constexpr const char* kIconName = "talvo-tray";

// One per clickable entry, allocated in create() and owned by the signal connection, so the id and
// handler stay valid as long as the item can fire.
struct Activation {
  std::string id;
  std::function<void(std::string_view)> handler;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* a = static_cast<Activation*>(data);
  if (a->handler) a->handler(a->id);
}

// Runs when GLib finalizes the signal's closure, for instance when the menu item is destroyed;
// nothing else deletes the Activation.
void free_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

// Returns the folder, not the file: the indicator looks the icon up by name, so it needs a search
// path to go with kIconName. The image goes to a .part file first, so a reader of the final name
// doesn't meet one that is still being written.
Result<std::filesystem::path> write_icon_file(std::span<const std::uint8_t> png) {
  std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / "talvo-dedor-tray";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error("no se pudo crear la carpeta del icono: " + ec.message());
  ::chmod(dir.c_str(), 0700);
  auto file = dir / (std::string(kIconName) + ".png");
  auto part = dir / (std::string(kIconName) + ".png.part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) return Error("no se pudo escribir el icono");
  }
  // The stream's block has ended, so the file is closed and its buffer flushed before the rename.
  // Both names are in one folder, which lets the rename replace an icon from an earlier run in one
  // step.
  std::filesystem::rename(part, file, ec);
  if (ec) return Error("no se pudo escribir el icono: " + ec.message());
  return dir;
}

class IndicatorBackend final : public TrayBackend {
 public:
  ~IndicatorBackend() override {
    if (indicator_) g_object_unref(indicator_);
  }

  // Call once per object: indicator_, menu_ and items_ are filled here and not reset. The icon
  // file comes first, so a failed write returns before an indicator exists.
  Result<void> create(const TraySpec& spec) override {
    auto dir = write_icon_file(spec.png);
    if (!dir) return std::move(dir).error();
    id_ = spec.id;
    indicator_ = app_indicator_new(spec.id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return Error("no se pudo crear el icono de la bandeja");
    app_indicator_set_icon_theme_path(indicator_, dir->c_str());
    app_indicator_set_icon_full(indicator_, kIconName, spec.tooltip.c_str());
    app_indicator_set_title(indicator_, spec.tooltip.c_str());

    GtkWidget* menu = gtk_menu_new();
    for (const auto& entry : spec.menu) {
      GtkWidget* item = entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      if (!entry.separator) {
        // Separators stay out of the map, so set_text and set_enabled can't reach them.
        items_[entry.id] = item;
        g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new Activation{entry.id, spec.on_menu},
                              free_activation, GConnectFlags(0));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // GTK 3 menu items start hidden, and without this the menu would come up empty.
    gtk_widget_show_all(menu);
    menu_ = GTK_MENU(menu);
    app_indicator_set_menu(indicator_, menu_);
    if (auto open = items_.find("open"); open != items_.end())
      app_indicator_set_secondary_activate_target(indicator_, open->second);
    // A new indicator starts passive, which tray hosts normally don't show, so it turns active
    // once its icon and menu are in place.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return ok();
  }

  Result<void> set_text(std::string_view entry_id, std::string_view text) override {
    GtkWidget* item = find(entry_id);
    if (!item) return Error("no existe la entrada " + std::string(entry_id));
    // Every change travels to the tray host over the bus: send only real ones
    // (each refresh sets every entry, most of them unchanged).
    const char* shown = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    if (shown && text == shown) return ok();
    // GTK needs a null-terminated string, which a string_view doesn't promise, hence the copy.
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), std::string(text).c_str());
    return ok();
  }

  Result<void> set_enabled(std::string_view entry_id, bool enabled) override {
    GtkWidget* item = find(entry_id);
    if (!item) return Error("no existe la entrada " + std::string(entry_id));
    gtk_widget_set_sensitive(item, enabled);
    return ok();
  }

  // The pointer check matters because id_ is stored before the indicator is made, so a matching id
  // alone doesn't prove there is an icon.
  bool has_icon(std::string_view icon_id) override { return indicator_ && icon_id == id_; }

  // Reads the live widgets rather than the spec, so changes made by set_text and set_enabled show
  // up. The result is empty until create() has built the menu.
  std::vector<MenuEntry> entries() override {
    std::vector<MenuEntry> out;
    if (!menu_) return out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    for (GList* c = children; c; c = c->next) {
      auto* item = GTK_WIDGET(c->data);
      MenuEntry e;
      e.separator = GTK_IS_SEPARATOR_MENU_ITEM(item);
      e.enabled = gtk_widget_get_sensitive(item);
      // The map goes from id to widget, so the id is found by scanning it backwards; a separator
      // matches nothing and keeps an empty id.
      for (const auto& [id, widget] : items_)
        if (widget == item) e.id = id;
      if (!e.separator) {
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        e.text = label ? label : "";
      }
      out.push_back(std::move(e));
    }
    // Only the list belongs to the caller; the widgets in it still belong to the menu.
    g_list_free(children);
    return out;
  }

  // The text serves both as title and as the icon's description, so both are renewed, just as
  // create() set them.
  Result<void> set_tooltip(std::string_view text) override {
    if (!indicator_) return Error("no hay icono en la bandeja");
    std::string t(text);
    app_indicator_set_title(indicator_, t.c_str());
    app_indicator_set_icon_full(indicator_, kIconName, t.c_str());
    return ok();
  }

 private:
  GtkWidget* find(std::string_view id) {
    auto it = items_.find(std::string(id));
    return it == items_.end() ? nullptr : it->second;
  }

  std::string id_;
  AppIndicator* indicator_ = nullptr;
  GtkMenu* menu_ = nullptr;  // owned by the indicator
  std::map<std::string, GtkWidget*> items_;
};

}  // namespace

std::shared_ptr<TrayBackend> make_indicator_backend() { return std::make_shared<IndicatorBackend>(); }

Result<ImageSize> decode_png(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return Error("no se pudo leer la imagen del icono");
  GError* error = nullptr;
  bool wrote = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error);
  // The loader must be closed on every path; a write error is the one to report.
  GError* close_error = nullptr;
  // GLib wants a null GError to write into. After a failed write, error is already set, so close
  // reports into close_error, which is dropped; after a good write, error is still null and takes
  // any failure from close.
  bool closed = gdk_pixbuf_loader_close(loader, wrote ? &error : &close_error);
  if (close_error) g_error_free(close_error);
  // This general message stands when there is neither a pixbuf nor a GError to quote.
  Result<ImageSize> result = Error("no se pudo leer la imagen del icono");
  // The loader owns the pixbuf, so its size and alpha must be read before the loader is released
  // below.
  GdkPixbuf* pixbuf = wrote && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) {
    result = ImageSize{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_has_alpha(pixbuf) != 0};
  } else if (error) {
    result = Error("no se pudo leer la imagen del icono: " + std::string(error->message));
  }
  if (error) g_error_free(error);
  g_object_unref(loader);
  return result;
}

}  // namespace talvo::tray
