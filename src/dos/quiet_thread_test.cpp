#include "dos/quiet_thread.h"

#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
}  // namespace dos
