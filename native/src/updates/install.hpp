#pragma once
// Installing the downloaded update: announce it, stop the recorder, and a few
// seconds later verify the installer once more and start it. Any failure at
// that point restarts the application.

#include <memory>

#include "updates/host.hpp"
#include "util/error.hpp"

namespace talvo::updates {

// The message key of the failure when nothing is downloaded.
inline constexpr std::string_view kNoUpdateKey = "error.noUpdate";

// The command "update_install". Takes the downloaded update (exactly one
// caller can), announces "installing", stops the recorder and hands the update
// to a thread of its own; fails with the localized "error.noUpdate" text when
// nothing is downloaded. `host` must live as long as the process (it does:
// the application owns it). Any thread; it does not block.
Result<void> update_install(const std::shared_ptr<UpdateHost>& host);

// The installer thread's body: wait, verify, install; on failure write the
// diagnostic line and restart the application.
void install_update_thread(const std::shared_ptr<UpdateHost>& host, DownloadedUpdate update);

}  // namespace talvo::updates
