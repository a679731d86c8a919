#include "dos/out_of_memory.h"

#include <new>

#include "dos/console.h"
#include "dos/exit_chain.h"
#include "dos/worker_thread.h"

namespace dos {
namespace {

constinit thread_local bool memory_may_fail = false;
constinit bool line_written = false;
// Set before main, by the Env made then.
constinit SpareMemoryRelease spare_memory_release = nullptr;

// Memory the caller can do without does not take the place of the spare.
void OnFailedNew() {
  if (memory_may_fail || OnWorkerThread()) throw std::bad_alloc();
  if (ReleaseSpareMemory()) return;  // operator new tries again
  OutOfMemory();
}

}  // namespace

void SetSpareMemoryRelease(SpareMemoryRelease release) {
  spare_memory_release = release;
}

bool ReleaseSpareMemory() {
  return spare_memory_release != nullptr && spare_memory_release();
}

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
