#ifndef KORLEX_DOS_IO_RESULT_H_
#define KORLEX_DOS_IO_RESULT_H_

#include <cstdint>

namespace dos {

// The pending input/output result of the program's own files (the listing,
// the area file and the heading file). The first operation that fails
// records its code; while a code is pending, later operations on those
// files do nothing. Standard output and standard error never set it.
// Each thread has its own: the listing's writer thread (worker_thread.h)
// keeps its failures apart from the engine's calls on the main thread.
// The engine reads (and so clears) the main thread's after each of its file
// calls, to learn of a drive that was not ready: a code of the program's
// files is to be read before the next engine operation, or it is lost.

namespace detail {
extern constinit thread_local uint16_t pending_io_result;
}  // namespace detail

// Reads the pending code (0 when none) and clears it.
inline uint16_t IoResult() {
  const uint16_t code = detail::pending_io_result;
  detail::pending_io_result = 0;
  return code;
}
// True while a code is pending (does not clear it).
inline bool IoPending() { return detail::pending_io_result != 0; }
// Records `code` unless a code is already pending. For the file classes.
void SetIoResult(uint16_t code);

}  // namespace dos

#endif  // KORLEX_DOS_IO_RESULT_H_
