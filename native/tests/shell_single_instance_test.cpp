/*
 * Checks that one holder at a time owns an instance socket: the first claim gets an instance, and
 * a later claim hands over its arguments and working directory and gets none. The holder receives
 * them through the GLib main loop, which the test turns by hand while the second claim runs on
 * another thread.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "shell/single_instance.hpp"

namespace talvo::shell {
namespace {

namespace fs = std::filesystem;

fs::path temp_socket(const char* name) {
  fs::path dir = fs::temp_directory_path() / ("inst-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path p = dir / name;
  // A file left under this name would change what the first claim finds.
  fs::remove(p);
  return p;
}

TEST(SingleInstance, SecondLaunchHandsOverItsArguments) {
  auto socket = temp_socket("a.instance");
  auto first = claim_single_instance(socket, {"prog"}, "/first");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->has_value());

  std::vector<std::string> got_args;
  std::string got_cwd;
  bool called = false;
  (*first)->watch([&](std::vector<std::string> args, std::string cwd) {
    got_args = std::move(args);
    got_cwd = std::move(cwd);
    called = true;
  });

  Result<std::optional<SingleInstance>> second = Error("not run");
  // Runs on its own thread because this one must keep turning the main loop for the message to
  // arrive.
  std::thread launcher([&] { second = claim_single_instance(socket, {"prog", "--autostart", "a b"}, "/second"); });
  // Waits up to 2000 turns with 1 ms naps, about two seconds, and stops early once the callback
  // has run.
  for (int i = 0; i < 2000 && !called; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  launcher.join();
  ASSERT_TRUE(second);
  // An empty optional inside a successful result means the launch was forwarded; an error would
  // have failed the check above.
  EXPECT_FALSE(second->has_value());
  ASSERT_TRUE(called);
  EXPECT_EQ(got_cwd, "/second");
  EXPECT_EQ(got_args, (std::vector<std::string>{"prog", "--autostart", "a b"}));
  // Letting the instance go must also remove its socket file.
  first->reset();
  EXPECT_FALSE(fs::exists(socket));
}

TEST(SingleInstance, StaleSocketFromACrashIsTakenOver) {
  auto socket = temp_socket("stale.instance");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address field is a small fixed array, so the temporary path has to stay short.
  std::strcpy(addr.sun_path, socket.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);  // bound, never listening: what a killed process leaves behind
  auto claim = claim_single_instance(socket, {"prog"}, "/");
  ASSERT_TRUE(claim);
  EXPECT_TRUE(claim->has_value());
}

TEST(SingleInstance, MessageFraming) {
  // The empty middle argument must survive the round trip, while a message without its terminator
  // is refused, not read in part.
  auto m = build_instance_message("/cwd", {"a", "", "c"});
  auto parsed = parse_instance_message(m);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->first, "/cwd");
  EXPECT_EQ(parsed->second, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_FALSE(parse_instance_message(""));
  EXPECT_FALSE(parse_instance_message("no terminator"));
}

}  // namespace
}  // namespace talvo::shell
