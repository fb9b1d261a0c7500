/*
 * Cuts an address into parts, drops the old restore count and joins the rest again, either bare,
 * as the place to compare, or with a new count.
 */
#include "shell/crash_restore.hpp"

namespace talvo::shell {
namespace {

struct Parts {
  std::string path, query, fragment;
};

// The address cut into path, query (without "?" and without any "restored="
// parameter) and fragment (with its "#").
Parts split(std::string_view address) {
  auto hash = address.find('#');
  Parts parts;
  if (hash != std::string_view::npos) parts.fragment = address.substr(hash);
  // The fragment is cut off first, so a "?" inside it is not taken for the start of the query.
  auto before = address.substr(0, hash);
  auto mark = before.find('?');
  parts.path = before.substr(0, mark);
  if (mark == std::string_view::npos) return parts;
  auto query = before.substr(mark + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    auto param = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty parameters go too: "a=1&&restored=2&b=3" leaves "a=1&b=3".
    if (param.empty() || param == "restored" || param.starts_with("restored=")) continue;
    if (!parts.query.empty()) parts.query += '&';
    parts.query += param;
  }
  return parts;
}

}  // namespace

std::string place_of(std::string_view address) {
  auto parts = split(address);
  return parts.path + (parts.query.empty() ? "" : "?" + parts.query) + parts.fragment;
}

std::string CrashRestore::next(std::string_view address) {
  std::string place = place_of(address);
  // Places are compared without the count, so the address returned last time still matches:
  // "p?restored=1#x" ending again gives "p?restored=2#x", while a different place starts over at
  // 1.
  in_a_row_ = place == last_place_ ? in_a_row_ + 1 : 1;
  last_place_ = place;
  auto parts = split(address);
  std::string query = parts.query.empty() ? "" : parts.query + "&";
  return parts.path + "?" + query + "restored=" + std::to_string(in_a_row_) + parts.fragment;
}

}  // namespace talvo::shell
