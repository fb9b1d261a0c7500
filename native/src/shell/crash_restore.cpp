#include "shell/crash_restore.hpp"

namespace talvo::shell {

std::string place_of(std::string_view address) {
  auto hash = address.find('#');
  auto fragment = hash == std::string_view::npos ? std::string_view{} : address.substr(hash);
  auto before = address.substr(0, hash);
  auto query = before.find('?');
  return std::string(before.substr(0, query)) + std::string(fragment);
}

std::string CrashRestore::next(std::string_view address) {
  std::string place = place_of(address);
  in_a_row_ = place == last_place_ ? in_a_row_ + 1 : 1;
  last_place_ = place;
  auto hash = place.find('#');
  auto path = place.substr(0, hash);
  auto fragment = hash == std::string::npos ? std::string{} : place.substr(hash);
  return path + "?restored=" + std::to_string(in_a_row_) + fragment;
}

}  // namespace talvo::shell
