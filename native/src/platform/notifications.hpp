#pragma once
// System notifications. Showing one is best-effort: no notification service,
// no session bus or a refused request are silently ignored.

#include <memory>
#include <string_view>

namespace talvo::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void show(std::string_view title, std::string_view body) = 0;
};

// Main thread only.
std::unique_ptr<Notifier> make_system_notifier(std::string_view app_name);

}  // namespace talvo::platform
