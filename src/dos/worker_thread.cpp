/*
 * Keeps a per-thread worker mark and one process-wide stop procedure.
 */
#include "dos/worker_thread.h"

namespace dos {
namespace detail {

constinit thread_local bool on_worker_thread = false;

}  // namespace detail
namespace {

WorkerStopProc worker_stop = nullptr;

}  // namespace

void MarkWorkerThread() { detail::on_worker_thread = true; }

void SetWorkerStop(WorkerStopProc stop) { worker_stop = stop; }

void StopWorker() {
  if (WorkerStopProc stop = worker_stop) {
    // Cleared before the call, so a StopWorker reached from stop() does nothing.
    worker_stop = nullptr;
    stop();
  }
}

}  // namespace dos
