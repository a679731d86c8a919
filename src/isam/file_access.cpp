/*
 * Carries the engine's file operations to the DOS environment and turns its return codes into
 * IsamOk and IsamError. A file gets its path from SetFileName before it is created or opened, and
 * its handle is stored only once that call has worked. ReadAt and WriteAt build on the seek, read
 * and write calls and split long transfers into pieces. The functions at the end derive file names
 * from a database name.
 */
#include "isam/file_access.h"

#include <algorithm>
#include <cstring>

#include "dos/critical_error.h"
#include "dos/io_result.h"
#include "isam/engine_state.h"
#include "isam/read_piece.h"
#include "text/text_ops.h"

namespace isam {

// Opens nothing. The old handle is overwritten without a close, so the file must not be open here.
void SetFileName(IsamFile& file, const std::string& name) {
  file.handle = dos::kNoHandle;
  file.path = name;
}

namespace {

// After a create or an open that returned `rc`: the handle is stored when
// the call worked; otherwise `error`, unless the drive was not ready.
bool TakeHandle(IsamFile& file, uint16_t rc, dos::Handle handle,
                int16_t error) {
  if (CheckDriveNotReady()) {
    // The handle is not stored; the descriptor must not stay open unowned.
    if (rc == dos::kOk) dos::CurrentEnv()->Close(handle);
    return false;
  }
  if (rc != dos::kOk) return Fail(error);
  file.handle = handle;
  return true;
}

int16_t CreateError(uint16_t rc) {
  switch (rc) {
    case dos::kPathNotFound:
      return kErrPathNotFoundOnCreate;
    case dos::kTooManyOpenFiles:
      return kErrTooManyFiles;
    default:
      return kErrDos;
  }
}

// Unlike on a create, a missing directory and a missing file give the same error: either way there
// is no file to open.
int16_t OpenError(uint16_t rc) {
  switch (rc) {
    case dos::kFileNotFound:
    case dos::kPathNotFound:
      return kErrNotFound;
    case dos::kTooManyOpenFiles:
      return kErrTooManyFiles;
    case dos::kInvalidAccess:
      return kErrAccessCode;
    default:
      return kErrDos;
  }
}

}  // namespace

bool FileCreate(IsamFile& file, const std::string& model_path) {
  dos::Handle handle = dos::kNoHandle;
  const uint16_t rc = dos::CurrentEnv()->Create(file.path, &handle, model_path);
  // CreateError runs even when rc is kOk; TakeHandle uses its result only after a failure.
  return TakeHandle(file, rc, handle, CreateError(rc));
}

bool FileOpen(IsamFile& file, bool read_only, bool shared,
              bool* held_elsewhere) {
  dos::Handle handle = dos::kNoHandle;
  const uint16_t rc = dos::CurrentEnv()->Open(
      file.path, read_only ? dos::Access::kReadOnly : dos::Access::kReadWrite,
      /*lock=*/!shared, &handle);
  // Set before the code is translated, because OpenError folds a sharing violation into the
  // general kErrDos.
  if (held_elsewhere != nullptr) {
    *held_elsewhere = rc == dos::kSharingViolation;
  }
  return TakeHandle(file, rc, handle, OpenError(rc));
}

bool FileClose(IsamFile& file) {
  const uint16_t rc = dos::CurrentEnv()->Close(file.handle);
  // The layer gives the descriptor back even when close fails, so the
  // number must not be closed a second time later.
  file.handle = dos::kNoHandle;
  if (HandleCallFailed(rc)) return false;
  return true;
}

bool FileDelete(IsamFile& file) {
  const uint16_t rc = dos::CurrentEnv()->Delete(file.path);
  if (CheckDriveNotReady()) return false;
  if (rc == dos::kOk) return true;
  if (rc == dos::kFileNotFound || rc == dos::kPathNotFound) {
    return Fail(kErrNotFound);
  }
  return Fail(kErrDos);
}

bool FileSeek(IsamFile& file, int64_t position) {
  const uint16_t rc = dos::CurrentEnv()->Seek(file.handle, position);
  if (HandleCallFailed(rc)) return false;
  return true;
}

bool FileLength(IsamFile& file, int64_t& length) {
  int64_t got = 0;
  const uint16_t rc = dos::CurrentEnv()->Length(file.handle, &got);
  if (HandleCallFailed(rc)) return false;
  length = got;
  return true;
}

bool FileRead(IsamFile& file, void* buffer, uint32_t n, uint32_t& got) {
  uint32_t count = 0;
  const uint16_t rc = dos::CurrentEnv()->Read(file.handle, buffer, n, &count);
  if (HandleCallFailed(rc)) return false;
  // `got` never exceeds n, so callers can use it as an offset into the buffer. It stays unchanged
  // when the call fails.
  got = std::min(count, n);
  return true;
}

bool FileReadExact(IsamFile& file, void* buffer, uint32_t n) {
  uint32_t got = 0;
  if (!FileRead(file, buffer, n, got)) return false;
  if (got < n) {
    // Keeps what was read and clears the rest: with n = 100 and got = 60, bytes 60 to 99 become
    // zero.
    std::memset(static_cast<uint8_t*>(buffer) + got, 0, n - got);
    return Fail(kErrShortRead);
  }
  return true;
}

bool FileWrite(IsamFile& file, const void* buffer, uint32_t n) {
  uint32_t put = 0;
  const uint16_t rc = dos::CurrentEnv()->Write(file.handle, buffer, n, &put);
  if (HandleCallFailed(rc)) return false;
  // DOS reports a full disk as a short count with no error code, so the count has to be checked as
  // well.
  if (put < n) return Fail(kErrShortWrite);
  return true;
}

// Reads exactly `length` bytes. When a longer read fails, the part of the buffer that was not read
// is zeroed, so the caller finds no stale bytes there.
bool ReadAt(IsamFile& file, int64_t position, int64_t length, void* buffer) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (IsOnePiece(position, length)) {
    return ReadOnePiece(file, position, static_cast<uint32_t>(length), out);
  }
  // Must come before the clearing below, which would turn a negative length into a huge size.
  if (length < 0) return Fail(kErrShortRead);
  // `done` is where the bytes not read begin once a step has failed.
  int64_t done = 0;
  if (position < 0 || position > kMaxPosition) {
    Fail(kErrShortRead);
  } else if (FileSeek(file, position)) {
    for (;;) {
      const int64_t piece = std::min(length - done, kTransferPiece);
      if (!FileReadExact(file, out + done, static_cast<uint32_t>(piece))) {
        // A short piece keeps what came and has cleared its own tail.
        if (IsamError == kErrShortRead) done += piece;
        break;
      }
      done += piece;
      if (done >= length) return true;
    }
  }
  if (done < length) {
    std::memset(out + done, 0, static_cast<size_t>(length - done));
  }
  return false;
}

bool WriteAt(IsamFile& file, int64_t position, int64_t length,
             const void* buffer) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  if (length < 0 || position < 0 || position > kMaxPosition) {
    return Fail(kErrShortWrite);
  }
  if (!FileSeek(file, position)) return false;
  int64_t done = 0;
  // The last piece is left for the call after the loop, so a length of exactly two pieces makes
  // two writes and no empty third. If a write fails, the pieces before it stay in the file.
  while (length - done > kTransferPiece) {
    if (!FileWrite(file, in + done, kTransferPiece)) return false;
    done += kTransferPiece;
  }
  return FileWrite(file, in + done, static_cast<uint32_t>(length - done));
}

// The result tells whether the handle was kept, not whether the flush worked: failures show in
// IsamOk and IsamError. After false the file was closed and, if that went well, opened again, so
// the old file position is gone.
bool IsamFlush(IsamFile& file) {
  dos::Env* env = dos::CurrentEnv();
  if (Engine().commit_allowed) {
    const uint16_t rc = env->Commit(file.handle);
    if (rc == dos::kOk) return true;
    // A failed commit is reported: the data may not have reached the disk.
    FailHandleCall(rc);
    return true;
  }
  // Closing a duplicate handle makes DOS write out the file's buffers and directory entry while
  // the original handle stays open.
  dos::Handle duplicate = dos::kNoHandle;
  if (env->Duplicate(file.handle, &duplicate) == dos::kOk) {
    const uint16_t rc = env->Close(duplicate);
    if (rc != dos::kOk) FailHandleCall(rc);
    return true;
  }
  if (FileClose(file)) FileOpen(file, /*read_only=*/false, /*shared=*/false);
  return false;
}

void SplitDatabaseName(const std::string& name, std::string& first,
                       std::string& rest) {
  // `whole` is a view into `name`, so neither output may be the same string as `name`.
  const std::string_view whole = korlex::TrimBlanks(name);
  const size_t semicolon = whole.find(';');
  if (semicolon == std::string_view::npos) {
    first = whole;
    rest = whole;
  } else {
    first = korlex::TrimBlanks(whole.substr(0, semicolon));
    rest = korlex::TrimBlanks(whole.substr(semicolon + 1));
  }
}

void SplitDatabaseParts(const std::string& name, std::string& data_part,
                        std::string& index_part) {
  std::string rest;
  std::string ignored;
  // "A;B;C" gives data part A and rest "B;C", whose first part B is the index part; C is dropped.
  // A plain "A" serves as both parts.
  SplitDatabaseName(name, data_part, rest);
  SplitDatabaseName(rest, index_part, ignored);
}

std::string BuildFileName(const std::string& path,
                          const std::string& extension) {
  const size_t dot = path.rfind('.');
  // A dot counts only in the last path component: "X.OLD" becomes "X.DAT", but "DIR.V2\X" becomes
  // "DIR.V2\X.DAT".
  if (dot != std::string::npos &&
      path.find_first_of("\\/", dot + 1) == std::string::npos) {
    return path.substr(0, dot + 1) + extension;
  }
  return path + "." + extension;
}

}  // namespace isam
