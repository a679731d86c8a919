/*
 * Starts a POSIX thread with signals blocked, then waits for it, waits up to a deadline, or lets
 * it go; started_ tells whether thread_ still has to be joined or detached.
 */
#include "dos/quiet_thread.h"

#include <errno.h>
#include <signal.h>
#include <time.h>

namespace dos {

bool QuietThread::Start(Body body, void* context) {
  Join();
  body_ = body;
  context_ = context;
  sigset_t all, previous;
  sigfillset(&all);
  // A new thread inherits its creator's mask, so signals must be blocked before pthread_create.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  started_ = ::pthread_create(&thread_, nullptr, &QuietThread::Run, this) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started_;
}

void QuietThread::Join() {
  if (!started_) return;
  ::pthread_join(thread_, nullptr);
  started_ = false;
}

bool QuietThread::JoinWithin(int milliseconds) {
  if (!started_) return true;
  // The system's timed join counts on its real-time clock.
  struct timespec until;
  ::clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // tv_nsec must stay below one second: 700000000 plus 500 ms is 1200000000, which carries to
  // 200000000 and one more second.
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  int rc;
  do {
    rc = ::pthread_timedjoin_np(thread_, nullptr, &until);
  } while (rc == EINTR);
  if (rc != 0) return false;
  started_ = false;
  return true;
}

void QuietThread::Detach() {
  if (!started_) return;
  ::pthread_detach(thread_);
  started_ = false;
}

void* QuietThread::Run(void* self) {
  QuietThread& thread = *static_cast<QuietThread*>(self);
  thread.body_(thread.context_);
  return nullptr;
}

}  // namespace dos
