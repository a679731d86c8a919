#ifndef KORLEX_DOS_WORKER_THREAD_H_
#define KORLEX_DOS_WORKER_THREAD_H_

// The program runs on one main thread; the listing's writer (a thread that
// writes the lines the main thread hands it) marks itself as a worker.
// Only the main thread acts on a signal and runs the exit chain; before the
// chain runs, the worker is stopped through the stop procedure its owner
// installed, so that the files it writes are closed by the chain alone.

namespace dos {

namespace detail {
extern constinit thread_local bool on_worker_thread;
}  // namespace detail

// True on a thread that has called MarkWorkerThread.
inline bool OnWorkerThread() { return detail::on_worker_thread; }
// Marks the calling thread as a worker.
void MarkWorkerThread();

// The procedure that stops the running worker and waits for it; null when
// none runs. Halt and the end by a signal call it (once) before the exit
// chain.
using WorkerStopProc = void (*)();
void SetWorkerStop(WorkerStopProc stop);
// Calls and clears the stop procedure, if one is set.
void StopWorker();

}  // namespace dos

#endif  // KORLEX_DOS_WORKER_THREAD_H_
