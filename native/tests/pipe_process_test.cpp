/*
 * Exercises a named pipe that takes one peer and a child process wrapper, both bound to executors
 * of a Runtime. The pipe tests create a listener under a temporary runtime folder, connect to it
 * by name and poll for the peer. The process tests start programs, then run a polling coroutine
 * through block_on to get their exit status. The temporary folder must be set up before the
 * listener, because the pipe's path is expected inside it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <asio/read.hpp>
#include <asio/write.hpp>

#include "async/runtime.hpp"
#include "platform/pipe.hpp"
#include "platform/process.hpp"
#include "support/temp_runtime_dir.hpp"

using talvo::async::Runtime;
using namespace talvo::platform;

TEST(Pipe, OnePeerIsAcceptedThenTheNameIsGone) {
  talvo::test::TempRuntimeDir dir;
  Runtime rt(1);
  auto ex = rt.make_strand();
  auto listener = PipeListener::create(ex, "talvo-rec-test");
  ASSERT_TRUE(listener) << listener.error().to_string();
  EXPECT_EQ(listener->path(), dir.path() / "talvo-rec-test");

  // Having no peer yet is a success holding an empty optional, so a caller can tell "nobody there"
  // from a real error.
  auto none = listener->try_accept();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  auto client = connect_pipe(ex, "talvo-rec-test");
  ASSERT_TRUE(client) << client.error().to_string();
  auto server = listener->try_accept();
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->has_value());
  // Accepting the peer takes the name out of the folder, so the second connect below has nothing
  // to reach.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "talvo-rec-test"));
  EXPECT_FALSE(connect_pipe(ex, "talvo-rec-test"));

  asio::write(*client, asio::buffer(std::string("ping\n")));
  std::string got(5, '\0');
  asio::read(**server, asio::buffer(got));
  EXPECT_EQ(got, "ping\n");
}

TEST(Pipe, ATakenNameIsRefused) {
  talvo::test::TempRuntimeDir dir;
  Runtime rt(1);
  auto first = PipeListener::create(rt.executor(), "talvo-rec-dup");
  ASSERT_TRUE(first);
  EXPECT_FALSE(PipeListener::create(rt.executor(), "talvo-rec-dup"));
  EXPECT_FALSE(PipeListener::create(rt.executor(), "../escape"));
}

TEST(Process, ExitStatusTexts) {
  EXPECT_EQ(exit_status_text({ExitStatus::Kind::Code, 0}), "exit code: 0");
  EXPECT_EQ(exit_status_text({ExitStatus::Kind::Code, 3}), "exit code: 3");
  EXPECT_EQ(exit_status_text({ExitStatus::Kind::Signal, 9}), "signal: 9");
}

namespace {
// Polls before waiting, so a child that has already ended is reported at once, and polls again
// after each wake-up to fetch the status. The child is taken by reference and must outlive the
// coroutine.
asio::awaitable<ExitStatus> wait_exit(ChildProcess& p) {
  for (;;) {
    auto st = p.try_wait();
    if (!st) throw std::runtime_error(st.error().to_string());
    if (*st) co_return **st;
    co_await p.async_wait_exit(asio::use_awaitable);
  }
}
}  // namespace

TEST(Process, ExitCodeSignalAndMissingProgram) {
  Runtime rt(1);
  auto ex = rt.make_strand();
  auto exits = ChildProcess::spawn(ex, "/bin/sh", {"-c", "exit 3"});
  ASSERT_TRUE(exits) << exits.error().to_string();
  EXPECT_EQ(rt.block_on(wait_exit(*exits)), (ExitStatus{ExitStatus::Kind::Code, 3}));

  // exec puts sleep in the shell's place, so the kill hits the sleeping process itself and leaves
  // no orphan behind.
  auto sleeper = ChildProcess::spawn(ex, "/bin/sh", {"-c", "exec sleep 30"});
  ASSERT_TRUE(sleeper);
  ASSERT_TRUE(sleeper->kill());
  EXPECT_EQ(rt.block_on(wait_exit(*sleeper)), (ExitStatus{ExitStatus::Kind::Signal, 9}));

  // A program that cannot be started fails in spawn itself, not later as an exit code.
  auto missing = ChildProcess::spawn(ex, "/nonexistent/talvo-recorder", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "No such file or directory");
}

TEST(Process, DroppingAProcessThatStillRunsKillsAndReapsIt) {
  Runtime rt(1);
  // Copied out of the block because the process object is gone by the time of the check. Signal 0
  // sends nothing and only asks whether the pid exists.
  int pid = 0;
  {
    auto p = ChildProcess::spawn(rt.executor(), "/bin/sh", {"-c", "exec sleep 30"});
    ASSERT_TRUE(p);
    pid = p->pid();
  }
  // Reaped: the pid no longer names a child of ours.
  EXPECT_NE(::kill(pid, 0), 0);
}
