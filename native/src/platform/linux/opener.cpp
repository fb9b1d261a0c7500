#include "platform/opener.hpp"

#include <gio/gio.h>

#include "platform/clipboard.hpp"

namespace talvo::platform {
namespace {

Result<void> launch_uri(const std::string& uri) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return ok();
  Error e(err ? err->message : "no se pudo abrir");
  if (err) g_error_free(err);
  return e.context(uri);
}

// Asks the session's file manager to show the item selected. False when no
// file manager answers on the bus.
bool show_items(const std::string& uri) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return false;
  }
  const char* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
  g_object_unref(bus);
  if (!reply) {
    if (err) g_error_free(err);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

class GioOpener final : public Opener {
 public:
  Result<void> open_path(const std::filesystem::path& path) override {
    return launch_uri(file_uri(std::filesystem::absolute(path)));
  }
  Result<void> reveal(const std::filesystem::path& path) override {
    auto abs = std::filesystem::absolute(path);
    if (show_items(file_uri(abs))) return ok();
    return launch_uri(file_uri(abs.parent_path()));
  }
};

}  // namespace

std::unique_ptr<Opener> make_system_opener() { return std::make_unique<GioOpener>(); }

}  // namespace talvo::platform
