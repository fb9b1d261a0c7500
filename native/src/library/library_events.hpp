#pragma once
// The events library maintenance sends to the pages, with payloads whose
// members keep the order the pages are promised (an ordinary JSON value
// would sort them by key). These values are for writing only.

#include <string>
#include <string_view>

#include "protocol/json/reader.hpp"
#include "protocol/json/record.hpp"
#include "protocol/json/value.hpp"
#include "protocol/json/writer.hpp"

namespace talvo::library {

inline constexpr std::string_view kLibraryChangedEvent = "library://changed";
inline constexpr std::string_view kImportProgressEvent = "library://import-progress";

inline constexpr std::string_view kReasonHousekeeping = "housekeeping";
inline constexpr std::string_view kReasonStorageLimit = "storageLimit";
inline constexpr std::string_view kReasonImport = "import";

// A compact JSON text of our own making, as a value that keeps its order.
inline json::Value ordered_payload(std::string_view text) {
  auto v = json::parse_raw(text);
  return v ? std::move(*v) : json::Value();
}

// {"reason": reason, "clip": null}
inline json::Value library_change_without_clip(std::string_view reason) {
  std::string text = "{\"reason\":";
  json::write_string(text, reason);
  text += ",\"clip\":null}";
  return ordered_payload(text);
}

// {"reason": "storageLimit", "clip": null, "count": N, "bytes": B}: the
// clips the storage limit deleted and the bytes they held.
inline json::Value storage_limit_change(uint64_t count, uint64_t bytes) {
  std::string text = "{\"reason\":";
  json::write_string(text, kReasonStorageLimit);
  text += ",\"clip\":null,\"count\":" + std::to_string(count) + ",\"bytes\":" + std::to_string(bytes) + "}";
  return ordered_payload(text);
}

// A record with no path inside, members in declaration order.
template <class T>
json::Value ordered_record(const T& record) {
  return ordered_payload(json::to_text_unchecked(record));
}

}  // namespace talvo::library
