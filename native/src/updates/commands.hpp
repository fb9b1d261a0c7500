#pragma once
// The page's update commands as the command table calls them: JSON answers,
// failures as the error text the page receives.
//
//   update_state    main thread; the current UpdateState; never fails
//   update_check    a runtime task (blocks on the network); an UpdateState; never fails
//   update_install  any thread; null, or the localized "error.noUpdate" text

#include <memory>

#include "protocol/json/value.hpp"
#include "updates/host.hpp"
#include "util/error.hpp"

namespace talvo::updates {

json::Value update_state_command(UpdateHost& host);
json::Value update_check_command(UpdateHost& host);
Result<json::Value> update_install_command(const std::shared_ptr<UpdateHost>& host);

}  // namespace talvo::updates
