#ifndef KORLEX_DOS_DOS_ERROR_H_
#define KORLEX_DOS_DOS_ERROR_H_

#include <cstdint>
#include <string>

namespace dos {

// DOS error codes, as every file call of this layer reports them. The engine
// and the program never see errno.
inline constexpr uint16_t kOk = 0;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kInvalidAccess = 12;
// A write on a read-only file system (EROFS on a transfer); the engine counts
// it as any other failure, the program's own files report it as 150.
inline constexpr uint16_t kWriteProtected = 19;
inline constexpr uint16_t kGeneralFailure = 31;
inline constexpr uint16_t kSharingViolation = 32;

// Codes of the pending input/output result of the program's own files.
inline constexpr uint16_t kIoReadError = 100;
inline constexpr uint16_t kIoWriteError = 101;
inline constexpr uint16_t kIoFileNotOpen = 103;
inline constexpr uint16_t kIoNotOpenForInput = 104;
inline constexpr uint16_t kIoNotOpenForOutput = 105;
inline constexpr uint16_t kIoWriteProtected = 150;
inline constexpr uint16_t kIoDriveNotReady = 152;

// The kinds of file call; fault injection counts calls per kind.
enum class FileOp {
  kCreate,
  kOpen,
  kClose,
  kDelete,
  kSeek,
  kLength,
  kRead,
  kWrite,
  kDuplicate,
  kCommit,
};
inline constexpr int kFileOpKinds = 10;
const char* FileOpName(FileOp op);

// Maps the errno of a failed call of kind `op` to a DOS code by the table of
// this layer. ENOENT gives 2 when the directory of `linux_path`
// exists, else 3. ENOMEDIUM, ENXIO and ENODEV raise the drive-not-ready flag
// and give kGeneralFailure. ENOSPC and EDQUOT on a write are not errors of
// the call (a short transfer); callers handle them before asking here.
// EROFS gives kAccessDenied on an open, create or delete, kWriteProtected
// on a write or commit and kGeneralFailure on any other call; EWOULDBLOCK
// gives kSharingViolation on an open (taking the file's lock).
uint16_t DosErrorFromErrno(int err, FileOp op,
                           const std::string& linux_path = std::string());

}  // namespace dos

#endif  // KORLEX_DOS_DOS_ERROR_H_
