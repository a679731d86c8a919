#include "dos/out_of_memory.h"

#include <new>

#include "dos/console.h"
#include "dos/exit_chain.h"
#include "dos/worker_thread.h"

namespace dos {
namespace {

constinit thread_local bool memory_may_fail = false;
bool line_written = false;

void OnFailedNew() {
  if (memory_may_fail || OnWorkerThread()) throw std::bad_alloc();
  OutOfMemory();
}

}  // namespace

void OutOfMemory() {
  // The screen is shared with the listing's writer: it stops first.
  StopWorker();
  if (!line_written) {
    line_written = true;
    ScreenWriteLineAtOnce("korlex: out of memory");
  }
  Halt(1);
}

void EndRunWhenMemoryFails() { std::set_new_handler(OnFailedNew); }

MemoryMayFail::MemoryMayFail() : before_(memory_may_fail) {
  memory_may_fail = true;
}

MemoryMayFail::~MemoryMayFail() { memory_may_fail = before_; }

}  // namespace dos
