#pragma once
// The events library maintenance sends to the pages and the payload of
// library://changed as it sends it (reason, clip null).

#include <string_view>

#include "protocol/json/value.hpp"

namespace talvo::library {

inline constexpr std::string_view kLibraryChangedEvent = "library://changed";
inline constexpr std::string_view kImportProgressEvent = "library://import-progress";

inline constexpr std::string_view kReasonHousekeeping = "housekeeping";
inline constexpr std::string_view kReasonStorageLimit = "storageLimit";
inline constexpr std::string_view kReasonImport = "import";

// {reason, clip: null}
inline json::Value library_change_without_clip(std::string_view reason) {
  json::Object o;
  o.set("reason", json::Value(std::string(reason)));
  o.set("clip", json::Value());
  return json::Value(std::move(o));
}

}  // namespace talvo::library
