#include "platform/notifications.hpp"

#include <libnotify/notify.h>

#include <string>

#include "util/unicode.hpp"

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
    // A notification cannot isolate the names in it (a game's, a clip's):
    // their bidirectional controls are left out.
    NotifyNotification* n = notify_notification_new(unicode::without_bidi_controls(title).c_str(),
                                                     unicode::without_bidi_controls(body).c_str(), nullptr);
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
