#ifndef KORLEX_DOS_QUIET_THREAD_H_
#define KORLEX_DOS_QUIET_THREAD_H_

#include <pthread.h>

namespace dos {

// A thread of the platform layer's own that takes no signal (they stay with
// the program's threads) and needs nothing of the heap: Start allocates
// nothing, and a body must not either. A first use of the heap on a new
// thread makes the allocator map an arena for it, and each of those
// mappings waits for the page-table work of the other threads.
class QuietThread {
 public:
  using Body = void (*)(void* context);
  QuietThread() = default;
  ~QuietThread() { Join(); }
  QuietThread(const QuietThread&) = delete;
  QuietThread& operator=(const QuietThread&) = delete;

  // Runs body(context) on a new thread (after joining one still held).
  // False when no thread can be had.
  bool Start(Body body, void* context);
  // Waits for the thread to end; nothing when none was started.
  void Join();
  // Join, waiting at most `milliseconds`: false when the thread has not
  // ended by then (it is then still held, for a later Join or Detach).
  bool JoinWithin(int milliseconds);
  // Lets the thread run on and end by itself; it is no longer held. Its
  // body must then not need this object any more.
  void Detach();
  bool started() const { return started_; }

 private:
  static void* Run(void* self);

  pthread_t thread_{};
  bool started_ = false;
  Body body_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace dos

#endif  // KORLEX_DOS_QUIET_THREAD_H_
