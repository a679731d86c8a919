#ifndef KORLEX_DOS_ENV_H_
#define KORLEX_DOS_ENV_H_

#include <cstdint>
#include <string>

#include "dos/dos_error.h"

namespace dos {

// A DOS file handle: the Linux descriptor, -1 when closed.
using Handle = int;
inline constexpr Handle kNoHandle = -1;

enum class Access { kReadOnly = 0, kReadWrite = 2 };

// Bytes at positions from here on are never read or written: DOS positions
// are 32-bit signed.
inline constexpr int64_t kPositionLimit = int64_t{1} << 31;

// The thin layer between the engine (and the program's own files) and Linux.
// Every call returns 0 or a DOS error code (dos_error.h); nothing here
// throws, and only a pending terminating signal, which every call polls for
// first (interrupt.h), ends the program. Paths are DOS paths: `\` and `/`
// both separate directories and every component is looked up ignoring ASCII
// case (names.h). The layer keeps each handle's position itself, so Seek is a
// call of its own (a fault point) that costs no system call, and Read and
// Write act at the position the handle's last Seek, Length, Read or Write
// left. Positions are 64 bits wide; one outside 0 to 2^31 - 1 reads nothing
// and writes nothing (a short transfer). A pipe or terminal, which has no
// positions, is read and written in order.
//
// Threads: handles are opened, created, duplicated and closed on the main
// thread only. Another thread (the listing's writer) may read, write, seek
// and flush a handle of its own while the main thread uses others, but only
// while no handle is opened or closed; its results go to that thread's own
// pending result and drive-not-ready flag.
class Env {
 public:
  virtual ~Env() = default;

  // Creates `path` or empties an existing one: O_RDWR | O_CREAT | O_TRUNC,
  // mode 0666 less the umask. When `model_path` is not empty the new file is
  // a companion of that existing file (the journal of a data file): if no
  // file of `path`'s name exists in any letter case, its name is the model's
  // name as found on disk with `path`'s extension, in lower case when the
  // model's extension is lower case and upper case otherwise, and it takes
  // the model's permission bits. A `private_file` (one that is to hold
  // secrets) is created with mode 0600 less the umask, and an existing
  // regular file loses the group's and others' read bits; devices and pipes
  // keep their modes, and so does a file whose mode may not be changed.
  virtual uint16_t Create(const std::string& path, Handle* handle,
                          const std::string& model_path = std::string(),
                          bool private_file = false) = 0;
  // Opens `path` read-only or read/write with O_CLOEXEC. When `lock` is set
  // (compatibility mode, not shared) it takes a non-blocking exclusive flock
  // held until the close; a file locked elsewhere gives kSharingViolation.
  virtual uint16_t Open(const std::string& path, Access access, bool lock,
                        Handle* handle) = 0;
  // Always gives the descriptor back, also when close reports an error.
  virtual uint16_t Close(Handle handle) = 0;
  virtual uint16_t Delete(const std::string& path) = 0;
  virtual uint16_t Seek(Handle handle, int64_t position) = 0;
  // The file's length; the position is left at the end.
  virtual uint16_t Length(Handle handle, int64_t* length) = 0;
  // Reads up to `n` bytes at the position into `buffer` and advances it.
  // `*got` is the count that came; the rest of the n bytes of `buffer` is
  // zero-filled.
  virtual uint16_t Read(Handle handle, void* buffer, uint32_t n,
                        uint32_t* got) = 0;
  // Seek to `position`, then Read of n bytes, the read made only when the
  // seek returned 0 and left no drive reported not ready (critical_error.h):
  // the two calls of a record read, in one for readers that make many.
  // `*seek_rc` is the seek's result; when the read is not made, `*got` is 0,
  // `buffer` is untouched and the result is 0. It is made of the Env's own
  // Seek and Read, so a wrapper that counts or fails them sees both (the
  // copy from a mapping that stands in for the pair is QuickSeekAndRead's).
  uint16_t SeekAndRead(Handle handle, int64_t position, void* buffer,
                       uint32_t n, uint32_t* got, uint16_t* seek_rc);
  // Writes `n` bytes at the position and advances it; `*put` is the count
  // stored (fewer on a full disk, which is not an error of the call). Zero
  // bytes cut the file at the position (ftruncate).
  virtual uint16_t Write(Handle handle, const void* buffer, uint32_t n,
                         uint32_t* put) = 0;
  // A new handle on the same open file, sharing its position. Closing a
  // duplicate commits the file first and reports a failure of either.
  virtual uint16_t Duplicate(Handle handle, Handle* duplicate) = 0;
  // fsync; a failure is reported.
  virtual uint16_t Commit(Handle handle) = 0;
  // The DOS version, major in the high byte: 0x070A (7.10) on Linux.
  virtual uint16_t Version() = 0;
};

// Forwards every call to a target; the base of test doubles.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  // Defined out of line: a call through Env is not to be guessed to land
  // here.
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
  Env* target_;
};

// The Linux implementation; lives for the whole process.
Env* DefaultEnv();
// The Env every file call of the engine and the program goes through:
// DefaultEnv() unless a test or the fault-injecting binary installed another.
// Every file call asks for it, so it is inline.
namespace detail {
extern Env* current_env;
}  // namespace detail
inline Env* CurrentEnv() {
  return detail::current_env != nullptr ? detail::current_env : DefaultEnv();
}
// Makes `env` the current Env (null: DefaultEnv() again). The caller keeps
// ownership; `env` must live until it is replaced, or, if it stays, until
// the exit chain has run, which still closes files through it.
void SetEnv(Env* env);

}  // namespace dos

#endif  // KORLEX_DOS_ENV_H_
