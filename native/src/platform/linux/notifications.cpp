#include "platform/notifications.hpp"

#include <libnotify/notify.h>

#include <string>

namespace talvo::platform {
namespace {

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string_view app_name) : ready_(notify_init(std::string(app_name).c_str())) {}
  ~LibnotifyNotifier() override {
    if (ready_) notify_uninit();
  }
  void show(std::string_view title, std::string_view body) override {
    if (!ready_) return;
    NotifyNotification* n = notify_notification_new(std::string(title).c_str(), std::string(body).c_str(), nullptr);
    GError* err = nullptr;
    // No notification service is a normal desktop state; nothing to report.
    if (!notify_notification_show(n, &err) && err) g_error_free(err);
    g_object_unref(n);
  }

 private:
  bool ready_;
};

}  // namespace

std::unique_ptr<Notifier> make_system_notifier(std::string_view app_name) {
  return std::make_unique<LibnotifyNotifier>(app_name);
}

}  // namespace talvo::platform
