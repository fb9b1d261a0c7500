/*
 * Checks that a responder delivers one reply however many copies and threads try to answer, and
 * that dropping the last copy unanswered delivers an error; a last test covers header lookup on a
 * call.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "shell/invoke.hpp"

namespace talvo::shell {
namespace {

struct Sink {
  std::mutex m;
  std::vector<Reply> replies;
  Responder make() {
    return Responder([this](Reply r) {
      // The callback runs on whichever thread answers, so the vector is filled under the lock.
      std::lock_guard lock(m);
      replies.push_back(std::move(r));
    });
  }
};

TEST(Responder, FirstAnswerWinsFromAnyThread) {
  Sink sink;
  {
    Responder r = sink.make();
    std::vector<std::thread> threads;
    // Each thread holds its own copy, so eight resolves race the reject below; the winner is left
    // open and only the number of replies is checked.
    for (int i = 0; i < 8; ++i) threads.emplace_back([r, i] { r.resolve(json::Value(i)); });
    r.reject("late");
    for (auto& t : threads) t.join();
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(sink.replies.size(), 1u);
}

TEST(Responder, KindsOfAnswer) {
  Sink sink;
  sink.make().resolve(json::Value("x"));
  sink.make().resolve_bytes(Bytes{1, 2, 3});
  sink.make().reject("no se pudo");
  ASSERT_EQ(sink.replies.size(), 3u);
  EXPECT_EQ(sink.replies[0].kind, Reply::Kind::Json);
  EXPECT_EQ(sink.replies[0].value, json::Value("x"));
  EXPECT_EQ(sink.replies[1].kind, Reply::Kind::Bytes);
  EXPECT_EQ(sink.replies[1].bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(sink.replies[2].kind, Reply::Kind::Error);
  EXPECT_EQ(sink.replies[2].error, "no se pudo");
}

TEST(Responder, DroppingEveryCopyUnansweredRejects) {
  Sink sink;
  {
    // Neither copy answers before the block ends, and the two together must yield one error, not
    // one each.
    Responder r = sink.make();
    Responder copy = r;
  }
  ASSERT_EQ(sink.replies.size(), 1u);
  EXPECT_EQ(sink.replies[0].kind, Reply::Kind::Error);
  EXPECT_EQ(sink.replies[0].error, kNoAnswerText);
}

TEST(Invoke, HeadersByLowerCaseName) {
  Invoke call;
  call.headers["x-export-id"] = "7";
  ASSERT_NE(call.header("x-export-id"), nullptr);
  EXPECT_EQ(*call.header("x-export-id"), "7");
  EXPECT_EQ(call.header("x-offset"), nullptr);
}

}  // namespace
}  // namespace talvo::shell
