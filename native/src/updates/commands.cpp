/*
 * Wraps the update calls for the page: states become JSON through to_value, and an install request
 * answers null or passes its error on.
 */
#include "updates/commands.hpp"

#include "updates/check.hpp"
#include "updates/install.hpp"

namespace talvo::updates {

json::Value update_state_command(UpdateHost& host) { return to_value(update_state(host)); }

json::Value update_check_command(UpdateHost& host) { return to_value(update_check(host)); }

Result<json::Value> update_install_command(const std::shared_ptr<UpdateHost>& host) {
  if (auto r = update_install(host); !r) return std::move(r).error();
  return json::Value(nullptr);
}

}  // namespace talvo::updates
