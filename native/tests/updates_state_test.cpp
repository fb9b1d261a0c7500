// The update state as the page receives it.
#include <gtest/gtest.h>

#include "updates/state.hpp"

using namespace talvo::updates;

TEST(UpdateState, EveryVariantHasItsExactJson) {
  // Whole texts are compared, so key order, spacing and number format are all pinned. A whole
  // progress keeps its decimal point (0.0), and values outside 0 to 1, such as -1.0 and 1.25, are
  // written unclamped. Absent notes are sent as null rather than left out, "í" stays unescaped
  // UTF-8, and UpdateFailed goes out under the state name "error".
  struct Case { UpdateState state; const char* json; } cases[] = {
      {UpdateIdle{}, R"({"state":"idle"})"},
      {UpdateChecking{}, R"({"state":"checking"})"},
      {UpdateUpToDate{}, R"({"state":"upToDate"})"},
      {UpdateDownloading{"0.3.0", 0.0}, R"({"state":"downloading","version":"0.3.0","progress":0.0})"},
      {UpdateDownloading{"0.3.0", 0.5}, R"({"state":"downloading","version":"0.3.0","progress":0.5})"},
      {UpdateDownloading{"0.3.0", -1.0}, R"({"state":"downloading","version":"0.3.0","progress":-1.0})"},
      {UpdateDownloading{"0.3.0", 1.25}, R"({"state":"downloading","version":"0.3.0","progress":1.25})"},
      {UpdateReady{"0.3.0-rc.1+b7", std::nullopt}, R"({"state":"ready","version":"0.3.0-rc.1+b7","notes":null})"},
      {UpdateReady{"0.3.0", "Línea \"1\"\n"}, R"({"state":"ready","version":"0.3.0","notes":"Línea \"1\"\n"})"},
      {UpdateInstalling{"0.3.0"}, R"({"state":"installing","version":"0.3.0"})"},
      {UpdateFailed{"Could not fetch a valid release JSON from the remote"},
       R"({"state":"error","message":"Could not fetch a valid release JSON from the remote"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(to_text(c.state), c.json);
  }
}

TEST(UpdateState, StartsIdle) {
  Updates updates;
  EXPECT_EQ(to_text(updates.current()), R"({"state":"idle"})");
  // A fresh object holds no download and has no work running.
  EXPECT_FALSE(updates.downloaded);
  EXPECT_FALSE(updates.busy);
}
