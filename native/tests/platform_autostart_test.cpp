/*
 * Checks the desktop integration on Linux: the autostart entry, the per-user data folder and the
 * free space of a disk. The entry and data folder tests steer the code through XDG_CONFIG_HOME,
 * XDG_DATA_HOME and HOME, which are shared by the whole process, so these tests must not run side
 * by side in one process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/autostart.hpp"
#include "platform/disk.hpp"
#include "platform/folders.hpp"

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

// A double quote in the path ends up behind two backslashes: the Exec quoting adds one and the
// string value doubles it. A single backslash therefore becomes four, while a percent sign is only
// doubled.
TEST(Autostart, EntryQuotesTheProgramAndItsArgument) {
  EXPECT_EQ(autostart_entry_text("TALVO DEDOR", "/opt/talvo dedor/bin/talvo", "--autostart"),
            "[Desktop Entry]\nType=Application\nName=TALVO DEDOR\n"
            "Exec=\"/opt/talvo dedor/bin/talvo\" \"--autostart\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  // Reserved characters are escaped for the Exec quoting and again for the string value.
  EXPECT_NE(autostart_entry_text("n", "/a\"b$c`d\\e%f", "").find("Exec=\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"\n"),
            std::string::npos);
}

TEST(Autostart, WritesAndRemovesTheEntry) {
  // The pid keeps test processes running at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("autostart-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  auto path = autostart_entry_path("es.talvo.dedor");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "autostart" / "es.talvo.dedor.desktop");
  ASSERT_TRUE(set_start_with_login("es.talvo.dedor", "TALVO DEDOR", true, "--autostart"));
  std::stringstream text;
  text << std::ifstream(*path).rdbuf();
  // The entry starts the running program, here the test binary, so the expected text is built from
  // its own path.
  auto exe = current_exe();
  ASSERT_TRUE(exe);
  EXPECT_NE(text.str().find("Exec=\"" + exe->string() + "\" \"--autostart\""), std::string::npos);
  ASSERT_TRUE(set_start_with_login("es.talvo.dedor", "TALVO DEDOR", false, "--autostart"));
  EXPECT_FALSE(fs::exists(*path));
  EXPECT_TRUE(set_start_with_login("es.talvo.dedor", "TALVO DEDOR", false, "--autostart"));  // already gone
  ::unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(dir);
}

TEST(Folders, DataFolderFollowsXdg) {
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(*data_folder("es.talvo.dedor"), fs::path("/data/home/es.talvo.dedor"));
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", "/home/u", 1);
  // A relative XDG_DATA_HOME is passed over, and the folder falls back to .local/share under HOME.
  EXPECT_EQ(*data_folder("es.talvo.dedor"), fs::path("/home/u/.local/share/es.talvo.dedor"));
  ::unsetenv("XDG_DATA_HOME");
  // An id that would climb out of the data folder is refused.
  EXPECT_FALSE(data_folder("../x"));
}

TEST(Disk, SpaceOfAnExistingFolder) {
  auto s = disk_space(fs::temp_directory_path());
  ASSERT_TRUE(s);
  EXPECT_GT(s->total, 0u);
  EXPECT_LE(s->available, s->total);
  EXPECT_FALSE(disk_space("/no/such/folder/here"));
}

}  // namespace
}  // namespace talvo::platform
