#include "dos/startup.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "dos/clock.h"
#include "dos/console.h"
#include "dos/exit_chain.h"
#include "dos/interrupt.h"
#include "dos/out_of_memory.h"
#include "dos/worker_thread.h"

namespace dos {
namespace detail {

constinit std::atomic<int> pending_signal{0};

}  // namespace detail
namespace {

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Handlers may run on two threads at once: the count is a lock-free atomic.
std::atomic<int> signals_noted{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Set while the signal that breaks off the worker's blocked call is on its
// way: the worker's handler takes it for that, not for a signal of its own.
std::atomic<bool> worker_kick_on_its_way{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnTerminatingSignal(int signal_number) { NoteInterrupt(signal_number); }

// A run that ends without Halt (main returning) still honours a signal that
// came too late for any platform call to see it.
void PollAtExit() {
  if (const int signal_number = PendingInterrupt();
      signal_number != 0 && !HaltInProgress()) {
    EndBySignal(signal_number);
  }
}

}  // namespace

namespace detail {

bool FillClosedStandardDescriptor(int fd, const char* null_device) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return true;
  const int null_fd = ::open(null_device, O_RDWR);
  if (null_fd >= 0) {
    if (null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
    return true;
  }
  // No null device (a bare chroot or container): one end of a pipe whose
  // other end is closed at once. Standard input then reads an end, and a
  // write on standard output or error fails (SIGPIPE is ignored), which the
  // screen and the messages ignore.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  const int wanted = fd == 0 ? ends[0] : ends[1];
  if (wanted != fd) {
    // The pipe may have taken fd itself for its other end: dup2 replaces it.
    if (::dup2(wanted, fd) != fd) return false;
  } else {
    ::fcntl(fd, F_SETFD, 0);
  }
  for (int end : ends) {
    if (end != fd) ::close(end);
  }
  return true;
}

}  // namespace detail

void NoteInterrupt(int signal_number) {
  if (OnWorkerThread() && worker_kick_on_its_way.exchange(false)) return;
  int none = 0;
  detail::pending_signal.compare_exchange_strong(none, signal_number,
                                                 std::memory_order_relaxed);
  signals_noted.fetch_add(1, std::memory_order_relaxed);
}

int SignalsNoted() { return signals_noted.load(std::memory_order_relaxed); }

bool WaitUntilWritable(int fd, int signals_before) {
  const auto signalled = [signals_before] {
    return SignalsNoted() != signals_before ||
           (OnWorkerThread() && PendingInterrupt() != 0);
  };
  sigset_t held, before;
  sigemptyset(&held);
  for (int signal_number : kTerminatingSignals) {
    sigaddset(&held, signal_number);
  }
  ::pthread_sigmask(SIG_BLOCK, &held, &before);
  bool cut = signalled();
  pollfd device = {fd, POLLOUT, 0};
  // The handler runs inside the wait, which then ends with EINTR.
  while (!cut && ::ppoll(&device, 1, nullptr, &before) < 0 && errno == EINTR) {
    cut = signalled();
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return !cut;
}

void BreakOffWorker(pthread_t worker) {
  const int signal_number = PendingInterrupt();
  if (signal_number == 0) return;
  worker_kick_on_its_way.store(true);
  if (::pthread_kill(worker, signal_number) != 0) {
    worker_kick_on_its_way.store(false);
  }
}

void detail::ActOnInterrupt() {
  const int signal_number = PendingInterrupt();
  if (signal_number == 0 || HaltInProgress()) return;
  EndBySignal(signal_number);
}

void DieBySignal(int signal_number) {
  MessageFlush();
  ScreenFlush();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

void StartPlatform() {
  // In order, so that each reopened descriptor gets its own number. A
  // descriptor left closed would be taken by the first file opened, and the
  // screen or the messages would then be written into the database's
  // journal: the run does not start.
  for (int fd = 0; fd <= 2; ++fd) {
    if (!detail::FillClosedStandardDescriptor(fd, "/dev/null")) {
      static constexpr char kMessage[] =
          "korlex: a closed standard stream cannot be opened\n";
      (void)!::write(2, kMessage, sizeof kMessage - 1);
      ::_exit(1);
    }
  }

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  // A write past the file-size limit (`ulimit -f`) then fails with EFBIG,
  // a write error of the program's own, instead of killing the run.
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  // No SA_RESTART: a call blocked on a slow device returns EINTR, and the
  // retry loops of this layer poll for the signal.
  struct sigaction terminate = {};
  terminate.sa_handler = OnTerminatingSignal;
  sigemptyset(&terminate.sa_mask);
  for (int signal_number : kTerminatingSignals) {
    // A signal the caller set to be ignored stays ignored (`nohup`, or a
    // job a script started in the background), as with every Unix tool.
    struct sigaction before = {};
    ::sigaction(signal_number, nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &terminate, nullptr);
  }
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    at_exit_registered = true;
    std::atexit(PollAtExit);
  }
  EndRunWhenMemoryFails();
  ReadTodayOnce();
}

}  // namespace dos
