/*
 * Turns the errno of a failed file call into the DOS code the engine understands, and gives call
 * kinds a printable name. The mapping depends on the kind of call as well as on errno, and for a
 * device that is not ready it also raises the calling thread's flag through CriticalErrorHandler.
 */
#include "dos/dos_error.h"

#include <cerrno>

#include "dos/critical_error.h"
#include "dos/names.h"

namespace dos {

const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::kCreate:
      return "create";
    case FileOp::kOpen:
      return "open";
    case FileOp::kClose:
      return "close";
    case FileOp::kDelete:
      return "delete";
    case FileOp::kSeek:
      return "seek";
    case FileOp::kLength:
      return "length";
    case FileOp::kRead:
      return "read";
    case FileOp::kWrite:
      return "write";
    case FileOp::kDuplicate:
      return "duplicate";
    case FileOp::kCommit:
      return "commit";
  }
  return "unknown";
}

uint16_t DosErrorFromErrno(int err, FileOp op, const std::string& linux_path) {
  // These kinds work on a path rather than an open handle, so EACCES gives 5 on an open but 31 on
  // a read.
  const bool names_file =
      op == FileOp::kCreate || op == FileOp::kOpen || op == FileOp::kDelete;
  switch (err) {
    case ENOENT:
      return DirectoryOfPathExists(linux_path) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return names_file ? kAccessDenied : kGeneralFailure;
    case EROFS:
      if (names_file) return kAccessDenied;
      // Only a write or a commit can meet a write-protected disk.
      return op == FileOp::kWrite || op == FileOp::kCommit ? kWriteProtected
                                                           : kGeneralFailure;
    case EBADF:
      return kInvalidHandle;
    case EINVAL:
      return op == FileOp::kOpen ? kInvalidAccess : kGeneralFailure;
    case EWOULDBLOCK:
      return op == FileOp::kOpen ? kSharingViolation : kGeneralFailure;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      // The code alone can't tell this from other failures, since EIO also gives 31, so the flag
      // has to be raised before returning.
      CriticalErrorHandler();
      return kGeneralFailure;
    default:
      return kGeneralFailure;
  }
}

}  // namespace dos
