#include "dos/quiet_thread.h"

#include <signal.h>

namespace dos {

bool QuietThread::Start(Body body, void* context) {
  Join();
  body_ = body;
  context_ = context;
  sigset_t all, previous;
  sigfillset(&all);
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

void* QuietThread::Run(void* self) {
  QuietThread& thread = *static_cast<QuietThread*>(self);
  thread.body_(thread.context_);
  return nullptr;
}

}  // namespace dos
