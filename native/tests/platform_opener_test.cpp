// The desktop opener on files that are gone: a plain reason that names the
// file, before any desktop service is asked.
#include <gtest/gtest.h>

#include "library_support.hpp"
#include "platform/opener.hpp"

namespace platform = talvo::platform;
using talvo::libtest::TempFolder;

TEST(PlatformOpener, AMissingFileFailsWithItsPathAndTheReason) {
  TempFolder dir;
  auto opener = platform::make_system_opener();
  auto gone = dir / "gone.mp4";
  auto revealed = opener->reveal(gone);
  ASSERT_FALSE(revealed.ok());
  EXPECT_EQ(revealed.error().to_string(), gone.string() + ": No such file or directory");
  auto opened = opener->open_path(gone);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().to_string(), gone.string() + ": No such file or directory");
}
