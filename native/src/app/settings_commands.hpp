#pragma once
// The commands that read or push the settings: update_settings (the page's
// one way to change them) and suspend_hotkeys (blanks the recorder's global
// hotkeys while the page captures a key combination).

#include <asio/awaitable.hpp>

#include "app/dispatch.hpp"
#include "settings/app_settings.hpp"

namespace talvo::app {

// Normalises, checks the clip folder, stores and puts the settings in force,
// then carries the change to the file scope, the start-with-login entry, the
// recorder and the tray. Answers the stored settings.
asio::awaitable<Answer> update_settings(Application& app, settings::AppSettings incoming);

// Sends the stored recorder settings, with the four hotkeys empty when
// `suspended`; stores nothing.
asio::awaitable<Answer> suspend_hotkeys(Application& app, bool suspended);

// True when any field of the recorder part differs (the clip folder compared
// as a path).
bool recorder_parts_differ(const settings::RecorderSettings& a, const settings::RecorderSettings& b);

}  // namespace talvo::app
