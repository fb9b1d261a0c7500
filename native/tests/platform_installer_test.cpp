// Writing an installer where only we can reach it, and starting it detached.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/installer.hpp"
#include "platform/relaunch.hpp"
#include "support/minisign_signer.hpp"
#include "updates/updater.hpp"

using namespace talvo;
using talvo::testing::bytes_of;

namespace {

// Points TMPDIR at a fresh folder for each test, so the private folders made by the platform code
// land where entries() can count them. TMPDIR belongs to the whole process, so these tests cannot
// run in parallel threads.
class PrivateInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, which is why it needs a writable
    // string. The path is built before TMPDIR changes, so it lies in the real temporary folder.
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-installer-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(templ.data()));
    dir = templ;
    // Kept as a copy, since the pointer from getenv may not survive the setenv below. An unset and
    // an empty TMPDIR both become "", and TearDown then unsets the variable.
    old_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", old_tmpdir.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
  // Counts only direct children, so a private folder with its file inside counts as one.
  std::size_t entries() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
  }
  std::filesystem::path dir;
  std::string old_tmpdir;
};

}  // namespace

TEST_F(PrivateInstaller, WritesIntoAFreshFolderOnlyTheOwnerCanEnter) {
  std::string body = "#!/bin/sh\nexit 0\n";
  auto path = platform::write_private_executable(bytes_of(body), "setup.run");
  ASSERT_TRUE(path) << path.error().to_string();
  // Two levels up is the test's folder: the file sits in a folder of its own directly below it.
  EXPECT_EQ(path->parent_path().parent_path(), dir);
  struct stat folder {}, file {};
  ASSERT_EQ(::stat(path->parent_path().c_str(), &folder), 0);
  ASSERT_EQ(::stat(path->c_str(), &file), 0);
  // The mask drops the file type bits. 0700 lets only the owner read, write and enter the folder,
  // or run the file.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0700u);
  auto back = platform::read_whole_file(*path);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), body);
  // Each installer gets a folder of its own.
  auto second = platform::write_private_executable(bytes_of(body), "setup.run");
  ASSERT_TRUE(second);
  EXPECT_NE(second->parent_path(), path->parent_path());
}

TEST_F(PrivateInstaller, RefusesNamesThatLeaveTheFolder) {
  for (const char* name : {"", ".", "..", "../x", "a/b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(platform::write_private_executable(bytes_of("x"), name));
  }
  // A refused name must not leave an empty private folder behind either.
  EXPECT_EQ(entries(), 0u);
}

TEST_F(PrivateInstaller, StartsDetachedWithItsArguments) {
  auto marker = dir / "ran";
  // The script records its first two arguments. Had "two words" been split on the way, $2 would be
  // just "two" and the line would read "--passive two".
  std::string body = "#!/bin/sh\necho \"$1 $2\" > '" + marker.string() + "'\n";
  auto path = platform::write_private_executable(bytes_of(body), "setup.run");
  ASSERT_TRUE(path);
  ASSERT_TRUE(platform::start_detached(*path, {"--passive", "two words"}));
  // The installer runs on its own: wait for its mark.
  for (int i = 0; i < 400; ++i) {
    std::error_code ec;
    // The shell creates the marker before echo fills it, so existence alone is not enough. The
    // loop gives up after 400 waits of 25 ms, about 10 seconds.
    if (std::filesystem::exists(marker, ec) && std::filesystem::file_size(marker, ec) > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "--passive two words");
  // Although the program runs detached, a failure to start it still comes back to the caller.
  auto missing = platform::start_detached(dir / "nothing-here", {});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("could not start"), std::string::npos);
}

TEST_F(PrivateInstaller, AnInstallerThatFailsVerificationLeavesNothingAndDoesNotExit) {
  auto key = talvo::testing::SigningKey::generate();
  std::string body = "#!/bin/sh\nexit 0\n";
  updates::UpdaterConfig config;
  config.pubkey = key.public_base64();
  // The signature is made over the body alone, while the file below holds the body plus "#", so
  // one extra byte is enough to fail verification.
  updates::UpdateRecord record{"0.3.0", std::nullopt, std::nullopt, "", key.sign_base64(bytes_of(body), "version:0.3.0"),
                               config};
  auto file = platform::PrivateFile::create("setup.run");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->append(bytes_of(body + "#")));
  ASSERT_TRUE(file->finish());
  int exits = 0;
  // The callback stands in for ending the process and only counts calls. The file is moved into
  // install, so its folder is gone once the refusal has returned, as the entry count shows.
  auto r = updates::Updater::install(record, std::move(*file), [&](int) { ++exits; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "signature verification failed");
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(entries(), 0u);
}

// This very test program is started again, told to run no test and to write
// its report where we can see it.
TEST_F(PrivateInstaller, StartsThisProgramAgain) {
  auto report = dir / "again.json";
  ASSERT_TRUE(platform::start_this_program_again({"--gtest_filter=NoSuchSuite.NoSuchTest",
                                                  "--gtest_output=json:" + report.string()}));
  // Waits for the whole report (it ends with the closing brace).
  std::string text;
  for (int i = 0; i < 800 && text.find("\"testsuites\"") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(report);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (text.find_last_of('}') == std::string::npos) text.clear();
  }
  // The filter matches no test, so a count of 0 shows that the arguments reached the new process.
  EXPECT_NE(text.find("\"tests\": 0"), std::string::npos) << text;
}

TEST_F(PrivateInstaller, ADroppedFileTakesItsFolderAlongUnlessKept) {
  std::filesystem::path dropped, kept;
  {
    auto a = platform::PrivateFile::create("a.run");
    auto b = platform::PrivateFile::create("b.run");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->append(bytes_of("half of it")));
    ASSERT_TRUE(b->append(bytes_of("all of it")));
    ASSERT_TRUE(b->finish());
    EXPECT_EQ(b->size(), 9u);
    // After finish the file takes no more data, and its size stays at the 9 bytes of "all of it".
    EXPECT_FALSE(b->append(bytes_of("more")));
    b->keep();
    // Both paths are copied while their objects still hold them, since a is moved from below and
    // everything here is destroyed at the end of the block.
    dropped = a->path();
    kept = b->path();
    // Moving hands the folder over without removing it.
    platform::PrivateFile moved = std::move(*a);
    EXPECT_TRUE(std::filesystem::exists(dropped));
  }
  EXPECT_FALSE(std::filesystem::exists(dropped.parent_path()));
  EXPECT_TRUE(std::filesystem::exists(kept));
  // The one entry left is the folder of b, which keep() spared from removal.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(PrivateInstaller, TheSweepTakesOnlyFoldersLeftBehindByOtherRuns) {
  // Two hours is old enough to count as left behind, while a folder written just now is not.
  auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  auto make = [&](const std::string& name, bool aged) {
    auto folder = dir / name;
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "talvo-dedor-0.3.0-installer") << "part";
    if (aged) {
      // Ageing comes after the file is written, because creating a file in a folder renews the
      // folder's own time.
      std::filesystem::last_write_time(folder / "talvo-dedor-0.3.0-installer", old);
      std::filesystem::last_write_time(folder, old);
    }
    return folder;
  };
  auto stale = make("talvo-update-aB3dE9", true);
  auto busy = make("talvo-update-Zz0000", false);  // another process still writing there
  // Old enough to be swept, but its name lacks the prefix of the other two, so it must stay.
  auto foreign = make("other-update-x", true);
  // The link has a matching name and leads to an old folder. The sweep must neither remove the
  // link nor follow it and empty the target.
  std::filesystem::create_directory_symlink(foreign, dir / "talvo-update-link");
  auto ours = platform::PrivateFile::create("talvo-dedor-0.3.0-installer");
  ASSERT_TRUE(ours);
  // Our own folder is aged too, so it cannot survive merely by being new: it stays because this
  // process still holds it.
  std::filesystem::last_write_time(ours->path(), old);
  std::filesystem::last_write_time(ours->path().parent_path(), old);

  platform::remove_stale_private_folders();

  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(busy));
  EXPECT_TRUE(std::filesystem::exists(foreign / "talvo-dedor-0.3.0-installer"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "talvo-update-link"));
  EXPECT_TRUE(std::filesystem::exists(ours->path()));
}
