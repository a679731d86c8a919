#include "dos/quiet_thread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace dos {
namespace {

struct Seen {
  int runs = 0;
  bool every_signal_blocked = false;
};

void Look(void* context) {
  Seen& seen = *static_cast<Seen*>(context);
  ++seen.runs;
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  seen.every_signal_blocked =
      sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
      sigismember(&mask, SIGBUS) == 1 && sigismember(&mask, SIGHUP) == 1;
}

// The body runs once a start, with every signal blocked, and what it did is
// seen after the join; the caller's own mask is left as it was.
TEST(QuietThreadTest, RunsTheBodyWithSignalsBlockedAndJoins) {
  sigset_t before, after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  Seen seen;
  QuietThread thread;
  EXPECT_FALSE(thread.started());
  thread.Join();  // nothing to wait for
  ASSERT_TRUE(thread.Start(&Look, &seen));
  EXPECT_TRUE(thread.started());
  ASSERT_TRUE(thread.Start(&Look, &seen));  // joins the first one
  thread.Join();
  EXPECT_FALSE(thread.started());
  EXPECT_EQ(seen.runs, 2);
  EXPECT_TRUE(seen.every_signal_blocked);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
  EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));
}

// A body that runs until it is let go, and says when it has ended.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<bool> ended{false};
};

void WaitAtTheGate(void* context) {
  Gate& gate = *static_cast<Gate*>(context);
  while (!gate.open.load()) std::this_thread::yield();
  gate.ended.store(true);
}

// A timed join gives up on a thread that has not ended, which is then still
// held; a detached thread is no longer held and ends by itself.
TEST(QuietThreadTest, JoinsWithinATimeOrLetsTheThreadRunOn) {
  Gate held;
  QuietThread thread;
  EXPECT_TRUE(thread.JoinWithin(10));  // nothing to wait for
  ASSERT_TRUE(thread.Start(&WaitAtTheGate, &held));
  EXPECT_FALSE(thread.JoinWithin(20));
  EXPECT_TRUE(thread.started());
  held.open.store(true);
  EXPECT_TRUE(thread.JoinWithin(60000));
  EXPECT_FALSE(thread.started());
  EXPECT_TRUE(held.ended.load());

  static Gate left;  // outlives the test's frame, as the thread may
  ASSERT_TRUE(thread.Start(&WaitAtTheGate, &left));
  thread.Detach();
  EXPECT_FALSE(thread.started());
  thread.Join();  // nothing held: returns at once
  left.open.store(true);
  for (int i = 0; i < 60000 && !left.ended.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(left.ended.load());
}

}  // namespace
}  // namespace dos
