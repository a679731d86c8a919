#include "dos/interrupt.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "dos/console.h"
#include "dos/exit_chain.h"
#include "dos/worker_thread.h"

namespace dos {
namespace detail {

constinit PendingSignal pending_signal;

}  // namespace detail
namespace {

// Handlers may run on two threads at once: the count is a lock-free atomic.
std::atomic<int> signals_noted{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Set while the signal that breaks off the worker's blocked call is on its
// way: the worker's handler takes it for that, not for a signal of its own.
std::atomic<bool> worker_kick_on_its_way{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void NoteInterrupt(int signal_number) {
  if (OnWorkerThread() && worker_kick_on_its_way.exchange(false)) return;
  int none = 0;
  detail::pending_signal.number.compare_exchange_strong(
      none, signal_number, std::memory_order_relaxed);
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

}  // namespace dos
