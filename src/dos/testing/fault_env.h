#ifndef KORLEX_DOS_TESTING_FAULT_ENV_H_
#define KORLEX_DOS_TESTING_FAULT_ENV_H_

// Fault injection for the platform layer, in the manner of SQLite's test
// file system: a FaultEnv stands between the program and the real Env and
// makes chosen calls fail, with the DOS codes the real Env would give.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/env.h"

namespace dos::testing {

// One armed fault. It watches the calls of kind `op` whose path contains
// `path_filter` (ASCII letters compared ignoring case, `\` and `/` alike; an
// empty filter matches every call). Calls are counted from the moment the fault
// is armed, and only the calls it watches count: nth = 1 is the next such call.
// The fault hits call `nth` only, or with `from_then_on` every call from `nth`
// on. A call on a handle is matched by the path the handle was opened or
// created with (a duplicate keeps its original's path).
struct Fault {
  FileOp op = FileOp::kRead;
  int64_t nth = 1;
  bool from_then_on = false;
  // The errno the call fails with. It becomes a DOS code through the same
  // DosErrorFromErrno as in the real Env, so ENOMEDIUM, ENXIO and ENODEV
  // raise the drive-not-ready flag, and ENOSPC or EDQUOT on a write store
  // nothing without an error (a short count of 0).
  int error = 0;
  // When >= 0 (and `error` is 0): a read or write transfers at most this many
  // bytes (a short read zero-fills the rest of the buffer).
  int64_t short_count = -1;
  std::string path_filter;
};

// What a hit call does:
// - create, open, delete, seek, length, read, write, duplicate, commit fail
//   without reaching the real Env (a read zero-fills the buffer, outputs are
//   cleared: handle -1, length 0, count 0);
// - close reaches the real Env first, so the descriptor is still given back,
//   and then reports the error.
class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env* target);

  // Arms a fault; several may be armed at once. When more than one hits a
  // call, the one armed first decides what happens (all of them count it).
  void Arm(const Fault& fault);
  void FailCall(FileOp op, int64_t nth, int error, bool from_then_on = false,
                const std::string& path_filter = std::string());
  void ShortenCall(FileOp op, int64_t nth, int64_t bytes,
                   bool from_then_on = false,
                   const std::string& path_filter = std::string());
  void ClearFaults();

  // Calls of each kind since this FaultEnv was made (hit or not, any path).
  int64_t calls(FileOp op) const { return calls_[static_cast<int>(op)]; }
  // Calls that a fault hit.
  int64_t hits() const { return hits_.load(); }

  // Reports `version` (major in the high byte) in place of the real one.
  void SetVersion(uint16_t version);

  // Writes "kind count" lines for the ten kinds, in FileOp order, then
  // "heap N" with the availability tests of CurrentHeap(). False when the
  // file cannot be written.
  bool WriteCallLog(const std::string& path) const;

  uint16_t Create(const std::string& path, Handle* handle,
                  const std::string& model_path,
                  bool private_file = false) override;
  uint16_t Open(const std::string& path, Access access, bool lock,
                Handle* handle) override;
  uint16_t Close(Handle handle) override;
  uint16_t Delete(const std::string& path) override;
  uint16_t Seek(Handle handle, int64_t position) override;
  uint16_t Length(Handle handle, int64_t* length) override;
  uint16_t Read(Handle handle, void* buffer, uint32_t n,
                uint32_t* got) override;
  uint16_t Write(Handle handle, const void* buffer, uint32_t n,
                 uint32_t* put) override;
  uint16_t Duplicate(Handle handle, Handle* duplicate) override;
  uint16_t Commit(Handle handle) override;
  uint16_t Version() override;

 private:
  struct Armed {
    Fault fault;
    int64_t seen = 0;
  };
  // Counts the call and returns the fault that hits it, or null.
  const Fault* Check(FileOp op, const std::string& path);
  const std::string& PathOf(Handle handle) const;

  std::array<int64_t, kFileOpKinds> calls_{};
  // The listing's writer thread makes its writes while the main thread
  // reads: calls of one kind come from one thread at a time, so only the
  // count of hits is shared.
  std::atomic<int64_t> hits_{0};
  std::vector<Armed> armed_;
  std::unordered_map<Handle, std::string> paths_;
  bool version_set_ = false;
  uint16_t version_ = 0;
};

// Parses a fault list (the syntax of KORLEX_FAULTS below) into `faults`.
// False, with a reason in `error`, when it is malformed.
bool ParseFaultList(const std::string& text, std::vector<Fault>* faults,
                    std::string* error);
// Parses a DOS version: "7.10", "3.30" (major, ".", minor in decimal; the
// minor is taken as written, so 3.30 is 0x031E) or "0x031E".
bool ParseDosVersion(const std::string& text, uint16_t* version);

// Installs a FaultEnv over DefaultEnv() with SetEnv and returns it (it lives
// until the process ends), configured from the environment:
//
//   KORLEX_FAULTS   a list of faults separated by ",", each
//                     KIND ":" N ["+"] ":" EFFECT ["@" PATH-PART]
//                   KIND    create | open | close | delete | seek | length |
//                           read | write | duplicate | commit
//                   N       the call to hit, counted from 1 among the calls
//                           of that kind (on that path, with "@"); with "+"
//                           that call and every later one
//                   EFFECT  an errno name (EIO, ENOSPC, EDQUOT, ENOMEDIUM,
//                           ENXIO, ENODEV, EACCES, EPERM, EISDIR, ETXTBSY,
//                           EROFS, ENOENT, ENOTDIR, EMFILE, ENFILE, EBADF,
//                           EINVAL, EWOULDBLOCK, EAGAIN, EINTR, ENAMETOOLONG,
//                           EFBIG, ELOOP, EEXIST, EBUSY) or an errno number,
//                           or "short=" K (read and write only: transfer at
//                           most K bytes)
//                   PATH-PART  the rest up to the next ","; only calls on a
//                           path that contains it (ignoring ASCII case,
//                           `\` and `/` alike)
//                   Examples: "read:3:EIO", "write:2+:short=10",
//                   "open:1:ENOMEDIUM@FILES.BBS",
//                   "write:1:ENOSPC@files.bbs,close:1:EIO@ALLFILES.DIA".
//   KORLEX_HEAP_FAIL  "N" or "N+": the Nth availability test of the heap
//                   fails (with "+": it and every later one).
//   KORLEX_DOS_VERSION  the DOS version to report (see ParseDosVersion).
//   KORLEX_FAULT_LOG  a file; at exit (std::exit, so after Halt) the call
//                   counts are written there (FaultEnv::WriteCallLog).
//
// A malformed value is reported on standard error and ends the process
// with exit code 2. The shipped program never calls this.
FaultEnv* InstallFaultsFromEnvironment();

}  // namespace dos::testing

#endif  // KORLEX_DOS_TESTING_FAULT_ENV_H_
