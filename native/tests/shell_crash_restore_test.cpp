#include "shell/crash_restore.hpp"

#include <gtest/gtest.h>

namespace talvo::shell {
namespace {

TEST(CrashRestore, ReloadsTheSamePlaceAndCountsEndsInARowThere) {
  CrashRestore restore;
  struct Step {
    const char* ended_at;
    const char* reload;
  } steps[] = {
      {"app://localhost/index.html", "app://localhost/index.html?restored=1"},
      {"app://localhost/index.html#/editor/p1", "app://localhost/index.html?restored=1#/editor/p1"},
      // Ended again on the page it was brought back to: the query it carries does not make it another place.
      {"app://localhost/index.html?restored=1#/editor/p1", "app://localhost/index.html?restored=2#/editor/p1"},
      {"app://localhost/index.html?restored=2#/editor/p1", "app://localhost/index.html?restored=3#/editor/p1"},
      {"app://localhost/index.html?restored=3#/library", "app://localhost/index.html?restored=1#/library"},
      // The rest of the query stays: the page may have been loaded with it.
      {"app://localhost/index.html?x=1&restored=1&y=2#/settings/general?odd",
       "app://localhost/index.html?x=1&y=2&restored=1#/settings/general?odd"},
      {"app://localhost/index.html?x=1&y=2&restored=1#/settings/general?odd",
       "app://localhost/index.html?x=1&y=2&restored=2#/settings/general?odd"},
      {"app://localhost/index.html?crash=1", "app://localhost/index.html?crash=1&restored=1"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.ended_at);
    EXPECT_EQ(restore.next(step.ended_at), step.reload);
  }
}

}  // namespace
}  // namespace talvo::shell
