#ifndef KORLEX_FAILURE_FAILURE_H_
#define KORLEX_FAILURE_FAILURE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/io_result.h"

namespace korlex {

// The services every part of the program uses to fail. Messages go to
// MessageOutput (standard output), each framed by empty lines.

// Writes an empty line, `text` and an empty line on MessageOutput and
// flushes it. Failures of these writes are not examined.
void ShowMessage(std::string_view text);

// The messages IoErrorAbort writes for `code`, each for one ShowMessage: one
// for the codes of the table (2, 3, 4, 5, 100, 101, 150, 152, 176), three
// for any other code.
std::vector<std::string> IoErrorMessages(uint16_t code);

// Ends the run after a failed input/output operation of the program's own
// files: writes IoErrorMessages(code), closes everything (CloseAllFiles),
// restores the normal text attribute and ends with exit code 1. Called
// again while it is closing, it ends the run at once with the first code's
// message only. On a worker thread (the listing's writer) it throws
// WorkerIoFailure instead, and the main thread, which catches up with the
// worker, calls IoErrorAbort with the same code.
[[noreturn]] void IoErrorAbort(uint16_t code);

// What IoErrorAbort throws on a worker thread.
struct WorkerIoFailure {
  uint16_t code;
};

// Reads the input/output result; a non-zero code ends the run through
// IoErrorAbort.
inline void CheckIoResult() {
  const uint16_t code = dos::IoResult();
  if (code != 0) IoErrorAbort(code);
}

// The lock-conflict check after an engine call: true, with the message "A
// file lock prevents access - Aborted", when the engine's last error is of
// category 2 (a lock conflict); false otherwise. Leaves the answer in
// LockConflict().
bool CheckFileLock();
// What the last CheckFileLock found.
bool LockConflict();

}  // namespace korlex

#endif  // KORLEX_FAILURE_FAILURE_H_
