#include "platform/opener.hpp"

#include <gio/gio.h>

#include <system_error>

#include "platform/clipboard.hpp"

namespace talvo::platform {
namespace {

// The failure is the desktop's own reason (it names the file where it
// needs to), never the address alone.
Result<void> launch_uri(const std::string& uri) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return ok();
  Error e(err && err->message && *err->message ? err->message : "no application could open it");
  if (err) g_error_free(err);
  return e;
}

// A file that is gone fails plainly, whatever the desktop would make of it (a
// file manager asked to show it opens some folder and reports success).
Result<void> must_exist(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && std::filesystem::exists(status)) return ok();
  if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return Error(path.string() + ": " + ec.message());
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
    auto abs = std::filesystem::absolute(path);
    if (auto there = must_exist(abs); !there) return there;
    return launch_uri(file_uri(abs));
  }
  Result<void> reveal(const std::filesystem::path& path) override {
    auto abs = std::filesystem::absolute(path);
    if (auto there = must_exist(abs); !there) return there;
    if (show_items(file_uri(abs))) return ok();
    return launch_uri(file_uri(abs.parent_path()));
  }
};

}  // namespace

std::unique_ptr<Opener> make_system_opener() { return std::make_unique<GioOpener>(); }

}  // namespace talvo::platform
