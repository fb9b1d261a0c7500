#pragma once
// Bringing a page back after its process ended. The page keeps the user's
// place in its address (the fragment); the reload goes to that same address
// with "restored=N" in its query, N the number of times in a row the page
// ended at that place, so the page can say it was restored and avoid
// reopening what keeps ending it. The rest of the query stays.

#include <string>
#include <string_view>

namespace talvo::shell {

// Counts the ends of one window's page by place. Main thread only.
class CrashRestore {
 public:
  // The address to load after the page ended at `address`: the same address
  // with "restored=N" in place of any earlier count.
  std::string next(std::string_view address);

 private:
  std::string last_place_;
  int in_a_row_ = 0;
};

// `address` without the count of a restore: the place it stands for.
std::string place_of(std::string_view address);

}  // namespace talvo::shell
