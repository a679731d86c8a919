#ifndef KORLEX_ISAM_READ_PIECE_H_
#define KORLEX_ISAM_READ_PIECE_H_

// The read of one transfer piece: the seek and the read that FileSeek and
// FileReadExact make, with their checks in their order, in one inline step
// for the record reads of a walk.

#include <cstdint>
#include <cstring>

#include "dos/critical_error.h"
#include "dos/env.h"
#include "dos/io_result.h"
#include "dos/quick_read.h"
#include "isam/engine_state.h"
#include "isam/file_access.h"

namespace isam {

// Runs right after a file call: a drive that was not ready during it (the
// flag, or a pending 152 of the program's own files) ends the operation with
// 10110, whatever the call returned. The pending result is read (and so
// cleared) whenever the flag is not set.
inline bool CheckDriveNotReady() {
  if (dos::DriveNotReady() || dos::IoResult() == dos::kIoDriveNotReady) {
    dos::ClearDriveNotReady();
    Fail(kErrDriveNotReady);
    return true;
  }
  return false;
}

// The table for close, seek, length, read, write and the duplicate's close.
inline bool FailHandleCall(uint16_t dos_code) {
  return Fail(dos_code == dos::kInvalidHandle ? kErrInvalidHandle : kErrDos);
}

// Runs right after a call on a handle that returned `rc`: true, with the
// error set, when the drive was not ready or the call failed. A call that
// worked, with neither the flag nor a pending result there, is passed on a
// first look.
inline bool HandleCallFailed(uint16_t rc) {
  if (rc == dos::kOk && !dos::DriveNotReady() && !dos::IoPending()) {
    return false;
  }
  if (CheckDriveNotReady()) return true;
  if (rc != dos::kOk) {
    FailHandleCall(rc);
    return true;
  }
  return false;
}

// Whether ReadAt of `length` bytes at `position` is one ReadOnePiece: at
// most one piece, at a position within 0..2^31 - 1.
inline bool IsOnePiece(int64_t position, int64_t length) {
  return length >= 0 && length <= kTransferPiece && position >= 0 &&
         position <= kMaxPosition;
}

// ReadAt of n bytes (at most one piece) at a position within 0..2^31 - 1.
// The bytes not read are zero on any failure.
inline bool ReadOnePiece(IsamFile& file, int64_t position, uint32_t n,
                         uint8_t* out) {
  uint16_t rc = dos::kOk;
  uint32_t count = 0;
  if (!dos::IoPending()) {
    // Nothing pending, so the checks after the seek could only stop the
    // read for what stops SeekAndRead's: the seek's result or the drive.
    uint16_t seek_rc = dos::kOk;
    rc = dos::QuickSeekAndRead(file.handle, position, out, n, &count, &seek_rc);
    // A failed seek made no read: its result is the one to check.
    if (seek_rc != dos::kOk) rc = seek_rc;
  } else {
    // The check after the seek reads the pending result (a 152 stops the
    // read): the seek on its own first.
    rc = dos::CurrentEnv()->Seek(file.handle, position);
    if (HandleCallFailed(rc)) {
      std::memset(out, 0, n);
      return false;
    }
    rc = dos::CurrentEnv()->Read(file.handle, out, n, &count);
  }
  if (HandleCallFailed(rc)) {
    std::memset(out, 0, n);
    return false;
  }
  if (count < n) {
    std::memset(out + count, 0, n - count);
    return Fail(kErrShortRead);
  }
  return true;
}

}  // namespace isam

#endif  // KORLEX_ISAM_READ_PIECE_H_
