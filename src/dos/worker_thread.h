#ifndef KORLEX_DOS_WORKER_THREAD_H_
#define KORLEX_DOS_WORKER_THREAD_H_

// The program runs on one main thread; the listing's writer (a thread that
// writes the lines the main thread hands it) marks itself as a worker.
// Only the main thread acts on a signal and runs the exit chain; before the
// chain runs, the worker is stopped through the stop procedure its owner
// installed, so that the files it writes are closed by the chain alone.

#include <cstddef>

namespace dos {

// The size of a cache line. The data that the main thread and the worker
// each use at every record or line stay off each other's lines: the copy's
// guard, which the main thread writes at every record; the screen's
// streams, the text files and the listing's writer, which the worker writes
// or reads at every line; the noted signal, which both read at every call.
// A line that holds one thread's writes and the other's data passes between
// their processors at every write, and compilers and linkers place
// variables side by side as they like.
inline constexpr std::size_t kCacheLineBytes = 64;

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
