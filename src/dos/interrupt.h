#ifndef KORLEX_DOS_INTERRUPT_H_
#define KORLEX_DOS_INTERRUPT_H_

#include <pthread.h>

#include <atomic>
#include <csignal>

#include "dos/worker_thread.h"

namespace dos {

// SIGINT, SIGTERM and SIGHUP (see startup.h) only note the signal; the run
// ends at the next platform call, as DOS checks for Ctrl-Break at its next
// call: every file call, console write and text-file operation of this layer
// polls, and so does Halt. Ending runs the exit chain once and then ends the
// process by the signal.

// The signals that end a run.
inline constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};

namespace detail {
// The first signal noted, or 0. Handlers may run on any thread and every
// thread looks at it at every call: a lock-free atomic, read without
// ordering, on a cache line of its own (see kCacheLineBytes).
struct alignas(kCacheLineBytes) PendingSignal {
  std::atomic<int> number{0};
};
extern constinit PendingSignal pending_signal;
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace detail

// Called by the signal handler (async-signal-safe): notes the first signal,
// the one the run ends by, and counts every one.
void NoteInterrupt(int signal_number);
// The signal noted and not yet acted on, or 0.
inline int PendingInterrupt() {
  return detail::pending_signal.number.load(std::memory_order_relaxed);
}
// How many signals have been noted in all, the first and every later one: a
// blocking call that sees the count move across it was cut short by one.
int SignalsNoted();
// Waits until the descriptor `fd` (a pipe or terminal in non-blocking mode)
// takes bytes again, or a signal comes: false when a signal has been noted
// since the count was `signals_before`, or, on a worker thread, one is
// pending. The terminating signals are held off from that look until the
// wait lets them in, so none can slip between the two and leave the wait to
// a device that never moves.
bool WaitUntilWritable(int fd, int signals_before);
// Breaks off a blocking call of the worker thread `worker` (a write to a
// device that does not drain) with the pending signal, sent to that thread
// alone; nothing when no signal is pending. The worker's handler does not
// count it as a further signal.
void BreakOffWorker(pthread_t worker);
// When a signal is pending and the exit chain is not already running: runs
// the chain and ends the process by that signal. Otherwise does nothing.
// Every file call polls, so the test for a signal is inline.
namespace detail {
void ActOnInterrupt();
}  // namespace detail
// Only the main thread acts on a signal; a worker thread's calls leave it
// to the main thread's next call.
inline void PollInterrupt() {
  if (PendingInterrupt() != 0 && !OnWorkerThread()) {
    detail::ActOnInterrupt();
  }
}
// Ends the process by `signal_number` (default action), without running
// anything; for Halt once the chain has run.
[[noreturn]] void DieBySignal(int signal_number);
// Runs the exit chain (what is left of it) and ends by `signal_number`
// (in exit_chain.cpp, beside the chain).
[[noreturn]] void EndBySignal(int signal_number);

}  // namespace dos

#endif  // KORLEX_DOS_INTERRUPT_H_
