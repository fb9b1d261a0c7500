#pragma once
// What the pages receive keeps each record's members in declaration order,
// with a member that has no value written as null. An ordinary JSON value
// sorts its members by key, so these values are built from the record's own
// text instead. They are for writing only: member lookups on them are not
// meaningful.

#include <string_view>

#include "protocol/json/reader.hpp"
#include "protocol/json/record.hpp"
#include "util/error.hpp"

namespace talvo::app {

// A compact JSON text of our own making, as such a value.
inline json::Value ordered_from_text(std::string_view text) {
  auto v = json::parse_raw(text);
  return v ? std::move(*v) : json::Value();
}

// Fails only for a path that is not valid UTF-8.
template <class T>
Result<json::Value> ordered_value(const T& record) {
  auto text = json::to_text(record);
  if (!text) return std::move(text).error();
  return ordered_from_text(*text);
}

}  // namespace talvo::app
