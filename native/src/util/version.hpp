#pragma once
#include <string_view>

namespace talvo {
// The program's version, as the updater and the about page show it.
inline constexpr std::string_view kAppVersion = "0.2.2";
// The program's name as shown to users.
inline constexpr std::string_view kAppName = "TALVO DEDOR";
std::string_view app_version();
}  // namespace talvo
