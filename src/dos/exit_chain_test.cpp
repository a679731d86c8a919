#include "dos/exit_chain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/startup.h"

namespace dos {
namespace {

void Say(const char* text) { (void)!::write(2, text, std::strlen(text)); }

ExitProc saved_first = nullptr;
ExitProc saved_second = nullptr;
int second_runs = 0;

void FirstProc() {
  Say("first;");
  SetExitProcedure(saved_first);
}
void SecondProc() {
  ++second_runs;
  Say(second_runs == 1 ? "second;" : "second again;");
  SetExitProcedure(saved_second);
}
void HaltingProc() {
  Say("halting;");
  SetExitProcedure(saved_second);
  Halt(7);
}
void Install(ExitProc proc, ExitProc* saved) {
  *saved = ExitProcedure();
  SetExitProcedure(proc);
}

TEST(ExitChainDeathTest, RunsNewestFirstThenExits) {
  EXPECT_EXIT(
      {
        Install(FirstProc, &saved_first);
        Install(SecondProc, &saved_second);
        Halt(3);
      },
      ::testing::ExitedWithCode(3), "^second;first;$");
}

TEST(ExitChainDeathTest, HaltInsideAProcKeepsFirstCodeAndGoesOn) {
  EXPECT_EXIT(
      {
        Install(FirstProc, &saved_first);
        Install(HaltingProc, &saved_second);
        Halt(1);
      },
      ::testing::ExitedWithCode(1), "^halting;first;$");
}

void ReenteringProc() {
  Say("re;");
  // Does not restore the saved procedure at once: a Halt now must not run
  // this procedure again.
  Halt(9);
}

TEST(ExitChainDeathTest, AProcIsNeverEnteredTwice) {
  EXPECT_EXIT(
      {
        Install(FirstProc, &saved_first);
        Install(ReenteringProc, &saved_second);
        Halt(2);
      },
      ::testing::ExitedWithCode(2), "^re;$");
}

TEST(ExitChainTest, ExitCodeStartsAtZero) {
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_FALSE(HaltInProgress());
}

TEST(StartupDeathTest, ClosedStandardDescriptorsGetDevNull) {
  EXPECT_EXIT(
      {
        ::close(0);
        ::close(1);
        StartPlatform();
        Handle h = kNoHandle;
        if (DefaultEnv()->Open("/dev/null", Access::kReadOnly, false, &h) !=
            kOk) {
          std::_Exit(10);
        }
        std::_Exit(::fcntl(0, F_GETFD) != -1 && ::fcntl(1, F_GETFD) != -1 &&
                           h > 2
                       ? 0
                       : 11);
      },
      ::testing::ExitedWithCode(0), "");
}

// Without a null device a closed standard descriptor gets an end of a pipe
// whose other end is closed: input reads an end, output fails, and a file
// opened afterwards gets a number above 2. Each row closes other
// descriptors, so the pipe's ends fall on other numbers.
TEST(StartupDeathTest, ClosedStandardDescriptorsGetAPipeWithoutANullDevice) {
  for (const std::vector<int>& closed :
       std::vector<std::vector<int>>{{0, 1, 2}, {0}, {1}, {2}, {1, 2}}) {
    EXPECT_EXIT(
        {
          ::signal(SIGPIPE, SIG_IGN);
          for (int fd : closed) ::close(fd);
          for (int fd = 0; fd <= 2; ++fd) {
            if (!detail::FillClosedStandardDescriptor(fd, "/no/such/null")) {
              std::_Exit(10);
            }
          }
          for (int fd : closed) {
            if (::fcntl(fd, F_GETFD) != 0) std::_Exit(11);  // kept at exec
            char byte = 'x';
            if (fd == 0 ? ::read(0, &byte, 1) != 0
                        : ::write(fd, &byte, 1) != -1 || errno != EPIPE) {
              std::_Exit(12 + fd);
            }
          }
          const int next = ::open("/dev/null", O_RDONLY);
          std::_Exit(next > 2 ? 0 : 15);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(StartupDeathTest, SigpipeIsIgnored) {
  EXPECT_EXIT(
      {
        StartPlatform();
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(10);
        ::close(fds[0]);
        const bool failed = ::write(fds[1], "x", 1) < 0 && errno == EPIPE;
        std::_Exit(failed ? 0 : 11);
      },
      ::testing::ExitedWithCode(0), "");
}

// Sets `signal_number` to be handled as `handler` (SIG_DFL, SIG_IGN): the
// tests below must not depend on what the test runner was started with
// (`nohup make test` ignores SIGHUP).
void SetDisposition(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

TEST(StartupDeathTest, SignalRunsTheChainOnceAndEndsBySignal) {
  EXPECT_EXIT(
      {
        SetDisposition(SIGTERM, SIG_DFL);
        StartPlatform();
        Install(FirstProc, &saved_first);
        Install(SecondProc, &saved_second);
        ::raise(SIGTERM);
        ::raise(SIGINT);  // a second signal changes nothing
        Say("noted;");
        Handle h = kNoHandle;
        DefaultEnv()->Open("/dev/null", Access::kReadOnly, false, &h);
        Say("not reached;");
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^noted;second;first;$");
}

TEST(StartupDeathTest, SignalDuringHaltEndsBySignalAfterTheChain) {
  EXPECT_EXIT(
      {
        SetDisposition(SIGHUP, SIG_DFL);
        StartPlatform();
        Install(FirstProc, &saved_first);
        ::raise(SIGHUP);
        Halt(0);
      },
      ::testing::KilledBySignal(SIGHUP), "^first;$");
}

// A signal ignored when the program starts (as under nohup) stays ignored:
// the run goes on to its own end.
TEST(StartupDeathTest, SignalsIgnoredAtTheStartStayIgnored) {
  EXPECT_EXIT(
      {
        SetDisposition(SIGHUP, SIG_IGN);
        StartPlatform();
        Install(FirstProc, &saved_first);
        ::raise(SIGHUP);
        Handle h = kNoHandle;
        DefaultEnv()->Open("/dev/null", Access::kReadOnly, false, &h);
        Say("went on;");
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "^went on;first;$");
}

// The wait for a pipe that takes nothing: it goes on once a reader drains
// the pipe, ends at a signal that comes during it, and ends at once when a
// signal was noted after the count it is given was read, before the wait.
TEST(StartupDeathTest, AWaitForADeviceEndsAtASignalBeforeOrDuringIt) {
  EXPECT_EXIT(
      {
        SetDisposition(SIGTERM, SIG_DFL);
        SetDisposition(SIGINT, SIG_DFL);
        StartPlatform();
        ::alarm(20);  // a wait that does not end fails the test
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(10);
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        static char page[4096];
        const auto fill = [&] {
          while (::write(fds[1], page, sizeof page) > 0) {
          }
        };
        fill();
        std::thread reader([&] {
          ::usleep(50 * 1000);
          (void)!::read(fds[0], page, sizeof page);
        });
        const bool drained = WaitUntilWritable(fds[1], SignalsNoted());
        reader.join();
        fill();
        // Signals every 50 ms until the wait has ended: one that came before
        // the wait read its count is not one during it.
        const pthread_t waiting = ::pthread_self();
        std::atomic<bool> waited{false};
        std::thread signaller([&] {
          while (!waited.load()) {
            ::usleep(50 * 1000);
            if (!waited.load()) ::pthread_kill(waiting, SIGINT);
          }
        });
        const bool during = WaitUntilWritable(fds[1], SignalsNoted());
        waited.store(true);
        signaller.join();
        const int before = SignalsNoted();
        ::raise(SIGTERM);
        const bool noted_before = WaitUntilWritable(fds[1], before);
        std::_Exit(drained && !during && !noted_before ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dos
