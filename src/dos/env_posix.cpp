// The Linux Env: DOS file calls on POSIX descriptors.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/mapped_file.h"
#include "dos/names.h"
#include "dos/out_of_memory.h"
#include "dos/quick_read.h"
#include "dos/worker_thread.h"

namespace dos {
namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryPrefix(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The extension of a file name (after its last "."), empty when none.
std::string Extension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string Stem(const std::string& name) {
  return name.substr(0, name.find_last_of('.'));
}

bool IsLowerCaseText(const std::string& text) {
  bool lower = false;
  for (char c : text) {
    if (IsAsciiUpper(c)) return false;
    if (IsAsciiLower(c)) lower = true;
  }
  return lower;
}

std::string WithCase(std::string text, bool lower) {
  for (char& c : text) c = lower ? AsciiLower(c) : AsciiUpper(c);
  return text;
}

class PosixEnv : public Env {
 public:
  // Gives up every mapping, for good: the memory they take is wanted, and
  // the reads go on the ordinary way. True when one was held.
  bool GiveUpMappings() {
    mappings_given_up_ = true;
    bool held = false;
    for (auto& [h, state] : handles_) {
      if (state.map == nullptr || state.map->length() == 0) continue;
      state.map->Unmap();
      held = true;
    }
    return held;
  }

  uint16_t Create(const std::string& path, Handle* handle,
                  const std::string& model_path, bool private_file) override {
    PollInterrupt();
    *handle = kNoHandle;
    std::string linux_path = ResolvePath(path);
    mode_t wanted_mode = 0;
    bool set_mode = false;
    struct stat st;
    if (!model_path.empty() && ::lstat(linux_path.c_str(), &st) != 0) {
      const std::string model = ResolvePath(model_path);
      if (::stat(model.c_str(), &st) == 0) {
        // A companion of the model: the model's name as found on disk, with
        // the extension asked for in the letter case of the model's.
        const std::string model_name = BaseName(model);
        const bool lower = IsLowerCaseText(Extension(model_name));
        const std::string extension = Extension(BaseName(path));
        std::string name = Stem(model_name);
        if (!extension.empty()) {
          name += '.';
          name += WithCase(extension, lower);
        }
        linux_path = DirectoryPrefix(linux_path) + name;
        // Only its permission bits: the set-user-ID, set-group-ID and
        // sticky bits of a data file are not the journal's.
        wanted_mode = st.st_mode & 0777;
        set_mode = true;
      }
    }
    // A file that held bytes and is emptied here is written behind (see
    // WriteBehind).
    const bool found = ::stat(linux_path.c_str(), &st) == 0;
    const bool refilled = found && S_ISREG(st.st_mode) && st.st_size > 0;
    // A named pipe is opened write-only, as a shell's ">" opens it: the open
    // waits for a reader, and a write after the reader has gone fails. Read
    // and write, this program would be a reader of its own, and a listing
    // nobody read would vanish, or fill the pipe and wait for ever.
    const int flags =
        found && S_ISFIFO(st.st_mode) ? O_WRONLY : O_RDWR | O_CREAT | O_TRUNC;
    int fd;
    do {
      PollInterrupt();
      fd = ::open(linux_path.c_str(), flags | O_CLOEXEC,
                  private_file ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return DosErrorFromErrno(errno, FileOp::kCreate, linux_path);
    // A pipe or terminal is written without blocking, and its writes wait
    // in WaitUntilWritable, which no signal can slip past. The open file
    // description is this program's own (a path reopens the device).
    if (found && !S_ISREG(st.st_mode)) {
      const int status_flags = ::fcntl(fd, F_GETFL);
      if (status_flags >= 0) ::fcntl(fd, F_SETFL, status_flags | O_NONBLOCK);
    }
    DropMappingsOf(fd);
    // An old file emptied for secrets: nobody but its owner is to read
    // them. (A new one was created for its owner alone.)
    if (private_file && found && S_ISREG(st.st_mode) &&
        (st.st_mode & 044) != 0) {
      wanted_mode = st.st_mode & 07777 & ~mode_t{044};
      set_mode = true;
    }
    if (set_mode) {
      // Best effort: a file system without permission bits, or another
      // user's file, keeps its own.
      (void)::fchmod(fd, wanted_mode);
    }
    Register(fd).written_behind = refilled ? 0 : -1;
    *handle = fd;
    return kOk;
  }

  uint16_t Open(const std::string& path, Access access, bool lock,
                Handle* handle) override {
    PollInterrupt();
    *handle = kNoHandle;
    int flags;
    switch (access) {
      case Access::kReadOnly:
        flags = O_RDONLY;
        break;
      case Access::kReadWrite:
        flags = O_RDWR;
        break;
      default:
        return kInvalidAccess;
    }
    const std::string linux_path = ResolvePath(path);
    int fd;
    do {
      PollInterrupt();
      fd = ::open(linux_path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return DosErrorFromErrno(errno, FileOp::kOpen, linux_path);
    // DOS cannot open a directory as a file. Nor is a pipe opened for
    // reading and writing one: holding both of its ends, its reader would
    // never see an end, and it has no positions to read at.
    struct stat st;
    if (::fstat(fd, &st) == 0 &&
        (S_ISDIR(st.st_mode) ||
         (access == Access::kReadWrite && S_ISFIFO(st.st_mode)))) {
      ::close(fd);
      return kAccessDenied;
    }
    if (lock) {
      int rc;
      do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) {
        const int err = errno;
        ::close(fd);
        return DosErrorFromErrno(err, FileOp::kOpen, linux_path);
      }
    }
    Register(fd);
    *handle = fd;
    return kOk;
  }

  uint16_t Close(Handle handle) override {
    PollInterrupt();
    auto it = handles_.find(handle);
    if (it == handles_.end()) return kInvalidHandle;
    int err = 0;
    if (it->second.duplicate && ::fsync(handle) != 0) err = errno;
    last_found_ = nullptr;
    handles_.erase(it);
    // The descriptor is given back whatever close reports; close is never
    // retried (on Linux the descriptor is gone even after EINTR).
    if (::close(handle) != 0 && err == 0 && errno != EINTR) err = errno;
    return err == 0 ? kOk : DosErrorFromErrno(err, FileOp::kClose);
  }

  uint16_t Delete(const std::string& path) override {
    PollInterrupt();
    std::string linux_path = ResolvePath(path);
    // DOS has no links: the file a name names is the one its open reaches,
    // so a link's target is deleted and the link itself stays (a journal
    // kept on another disk through a link keeps its link).
    struct stat st;
    if (::lstat(linux_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      char* target = ::realpath(linux_path.c_str(), nullptr);
      if (target == nullptr) {
        return DosErrorFromErrno(errno, FileOp::kDelete, linux_path);
      }
      linux_path = target;
      std::free(target);
    }
    // A file another run holds (its lock, taken at every open in
    // compatibility mode) is in use, and DOS does not delete a file in use:
    // two runs started together on a board without a journal both create
    // it, and the one whose open is then refused must not delete the
    // journal the other one works with. The lock is held while the name
    // goes.
    const int probe = ::open(linux_path.c_str(),
                             O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0 &&
        errno == EWOULDBLOCK) {
      ::close(probe);
      return kSharingViolation;
    }
    int rc;
    do {
      rc = ::unlink(linux_path.c_str());
    } while (rc != 0 && errno == EINTR);
    const int err = errno;
    if (probe >= 0) ::close(probe);
    return rc == 0 ? kOk : DosErrorFromErrno(err, FileOp::kDelete, linux_path);
  }

  uint16_t Seek(Handle handle, int64_t position) override {
    PollInterrupt();
    HandleState* state = Find(handle);
    if (state == nullptr) return kInvalidHandle;
    state->position->value = position;
    return kOk;
  }

  uint16_t Length(Handle handle, int64_t* length) override {
    PollInterrupt();
    *length = 0;
    HandleState* state = Find(handle);
    if (state == nullptr) return kInvalidHandle;
    struct stat st;
    if (::fstat(handle, &st) != 0) {
      return DosErrorFromErrno(errno, FileOp::kLength);
    }
    *length = st.st_size;
    state->position->value = st.st_size;
    return kOk;
  }

  uint16_t Read(Handle handle, void* buffer, uint32_t n,
                uint32_t* got) override {
    PollInterrupt();
    // Most reads are of the handle used last, and lie in its mapping: the
    // copy from it. The results are set before the copy, so that nothing
    // is kept across it, and taken back when it fails (the file was cut
    // shorter meanwhile, and is read the ordinary way).
    if (last_found_ != nullptr && last_handle_ == handle) {
      HandleState& state = *last_found_;
      Position& at = *state.position;
      const int64_t position = at.value;
      if (state.map != nullptr && state.map->Holds(position, n)) {
        *got = n;
        at.value = position + n;
        if (state.map->Copy(position, buffer, n)) return kOk;
        *got = 0;
        at.value = position;
        return ReadFromFile(handle, at, position, static_cast<char*>(buffer), n,
                            got);
      }
    }
    *got = 0;
    return ReadAnyWay(handle, buffer, n, got);
  }

  uint16_t Write(Handle handle, const void* buffer, uint32_t n,
                 uint32_t* put) override {
    PollInterrupt();
    *put = 0;
    // Writes (few, a buffer at a time) neither use nor move the cache of
    // the handle found last, which the reads of records and pages keep: a
    // listing may be written by another thread than the one reading.
    HandleState* state = LookUp(handle);
    if (state == nullptr) return kInvalidHandle;
    const int64_t position = state->position->value;
    if (n == 0) {
      // Zero bytes set the file's length to the position.
      if (position < 0 || position >= kPositionLimit) return kGeneralFailure;
      int rc;
      do {
        rc = ::ftruncate(handle, static_cast<off_t>(position));
      } while (rc != 0 && errno == EINTR);
      DropMappingsOf(handle);
      return rc == 0 ? kOk : DosErrorFromErrno(errno, FileOp::kWrite);
    }
    if (position < 0 || position >= kPositionLimit) return kOk;
    const uint32_t want =
        static_cast<uint32_t>(std::min<int64_t>(n, kPositionLimit - position));
    const char* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    int err = 0;
    while (done < want) {
      // On the listing's writer thread a signal means the main thread is
      // ending the run: the write gives up rather than block on a slow
      // device (the main thread breaks a blocked write off with the same
      // signal).
      if (OnWorkerThread() && PendingInterrupt()) {
        err = EINTR;
        break;
      }
      const int signals_before = SignalsNoted();
      ssize_t rc = ::pwrite(handle, in + done, want - done,
                            static_cast<off_t>(position + done));
      if (rc < 0 && errno == ESPIPE) {
        // A pipe or terminal (a listing on /dev/stdout): write in order.
        rc = ::write(handle, in + done, want - done);
      }
      err = rc < 0 ? errno : 0;
      if (err == EAGAIN) {
        // A pipe or terminal that takes nothing now.
        if (WaitUntilWritable(handle, signals_before)) continue;
        err = EINTR;
      }
      if (rc > 0) done += static_cast<uint32_t>(rc);
      // A write to a slow device that a signal cut short returns EINTR, or
      // the count it had stored when it had stored part of its bytes. The
      // main thread ends the run here; the writer's gives up above.
      if (err == EINTR ||
          (rc > 0 && done < want && SignalsNoted() != signals_before)) {
        err = 0;
        PollInterrupt();
        continue;
      }
      if (err != 0 || rc == 0) break;
    }
    // A full disk is a short count.
    if (err != 0 && err != ENOSPC && err != EDQUOT) {
      state->position->value = position + done;
      *put = done;
      return DosErrorFromErrno(err, FileOp::kWrite);
    }
    *put = done;
    state->position->value = position + done;
    WriteBehind(handle, *state, position + done);
    return kOk;
  }

  uint16_t Duplicate(Handle handle, Handle* duplicate) override {
    PollInterrupt();
    *duplicate = kNoHandle;
    HandleState* state = Find(handle);
    if (state == nullptr) return kInvalidHandle;
    const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return DosErrorFromErrno(errno, FileOp::kDuplicate);
    // A duplicate shares the file position, as DOS handles do.
    HandleState copy;
    copy.position = state->position;
    copy.duplicate = true;
    last_found_ = nullptr;
    handles_[fd] = std::move(copy);
    *duplicate = fd;
    return kOk;
  }

  uint16_t Commit(Handle handle) override {
    PollInterrupt();
    if (LookUp(handle) == nullptr) return kInvalidHandle;
    int rc;
    do {
      rc = ::fsync(handle);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? kOk : DosErrorFromErrno(errno, FileOp::kCommit);
  }

  uint16_t Version() override { return 0x070A; }

 private:
  struct Position {
    int64_t value = 0;
  };
  struct HandleState {
    std::shared_ptr<Position> position;
    bool duplicate = false;
    // The mapping reads are served from, made at the first read; not made
    // for a file that is not a regular file or cannot be mapped.
    std::unique_ptr<MappedFile> map;
    bool map_refused = false;
    // The file the mapping shows, for DropMappingsOf.
    dev_t device = 0;
    ino_t inode = 0;
    // For a file emptied at its creation: how far the bytes written have
    // been handed to the disk; -1 for any other file.
    int64_t written_behind = -1;
  };

  // A file that held bytes and was emptied at its creation has, on the
  // common file systems, everything written to it sent to the disk when it
  // is closed, so that a crash soon after cannot leave it empty. For a long
  // listing that held up the end of the run; instead the bytes are handed
  // to the disk as they are written, kWriteBehindBytes at a time, and the
  // close finds little left to do. Only a hint: the bytes and the results
  // do not change; the data only reaches the disk sooner.
  static constexpr int64_t kWriteBehindBytes = int64_t{8} << 20;
  static void WriteBehind(Handle handle, HandleState& state, int64_t end) {
    if (state.written_behind < 0 ||
        end - state.written_behind < kWriteBehindBytes) {
      return;
    }
    (void)::sync_file_range(handle, state.written_behind,
                            end - state.written_behind, SYNC_FILE_RANGE_WRITE);
    state.written_behind = end;
  }

  // Read, after the poll, for every read the inline case does not take.
  [[gnu::noinline]] uint16_t ReadAnyWay(Handle handle, void* buffer, uint32_t n,
                                        uint32_t* got) {
    HandleState* state = Find(handle);
    if (state == nullptr) {
      std::memset(buffer, 0, n);
      return kInvalidHandle;
    }
    Position& at = *state->position;
    const int64_t position = at.value;
    if (position < 0 || position >= kPositionLimit) {
      std::memset(buffer, 0, n);
      return kOk;
    }
    const uint32_t want =
        static_cast<uint32_t>(std::min<int64_t>(n, kPositionLimit - position));
    char* out = static_cast<char*>(buffer);
    // A regular file is read through its mapping when the bytes lie within
    // it: the same bytes as a read, without a system call. A file cut
    // shorter under the mapping is read the ordinary way.
    if (MappedFile* map = MappingFor(handle, *state, position + want)) {
      if (map->Copy(position, out, want) &&
          WithinFile(handle, *map, position + want)) {
        if (n > want) std::memset(out + want, 0, n - want);
        *got = want;
        at.value = position + want;
        return kOk;
      }
    }
    return ReadFromFile(handle, at, position, out, n, got);
  }

  // The read of n bytes at `position` (within 0..2^31 - 1) by the system
  // call, the bytes past those that came zero.
  [[gnu::noinline]] static uint16_t ReadFromFile(Handle handle, Position& at,
                                                 int64_t position, char* out,
                                                 uint32_t n, uint32_t* got) {
    const uint32_t want =
        static_cast<uint32_t>(std::min<int64_t>(n, kPositionLimit - position));
    std::memset(out, 0, n);
    uint32_t done = 0;
    while (done < want) {
      ssize_t rc = ::pread(handle, out + done, want - done,
                           static_cast<off_t>(position + done));
      if (rc < 0 && errno == ESPIPE) {
        // A pipe or terminal has no positions: read what comes next.
        rc = ::read(handle, out + done, want - done);
      }
      if (rc < 0) {
        if (errno == EINTR) {
          PollInterrupt();
          continue;
        }
        const int err = errno;
        std::memset(out, 0, n);
        return DosErrorFromErrno(err, FileOp::kRead);
      }
      if (rc == 0) break;
      done += static_cast<uint32_t>(rc);
    }
    *got = done;
    at.value = position + done;
    return kOk;
  }

  HandleState& Register(int fd) {
    last_found_ = nullptr;
    HandleState state;
    state.position = std::make_shared<Position>();
    return handles_[fd] = std::move(state);
  }

  HandleState* Find(Handle handle) {
    // Records and pages come through the same few handles, one call after
    // another: the last one found is kept, for the main thread only (the
    // listing's writer thread makes a call now and then, on a handle of
    // its own, and only looks it up).
    if (OnWorkerThread()) return LookUp(handle);
    if (last_found_ != nullptr && last_handle_ == handle) return last_found_;
    return FindInTable(handle);
  }
  // The table's entry for the handle, the cache left as it is.
  HandleState* LookUp(Handle handle) {
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &it->second;
  }
  [[gnu::noinline]] HandleState* FindInTable(Handle handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return nullptr;
    last_handle_ = handle;
    last_found_ = &it->second;
    return last_found_;
  }

  // The mapping of the handle's file when the bytes up to `end` lie within
  // it (mapping the file, or mapping it again when it has grown, as
  // needed); null when the read is to be done with pread.
  MappedFile* MappingFor(Handle handle, HandleState& state, int64_t end) {
    if (state.map != nullptr && state.map->short_of_memory()) {
      // Too little of the file stays in memory for its mapping: every page
      // fault would read the readahead window around its page and push out
      // pages still to be read. The system's reads read what is asked for
      // (and read ahead only what is read in order), from then on.
      state.map->Unmap();
      state.map_refused = true;
      return nullptr;
    }
    if (state.map != nullptr && state.map->length() > 0 &&
        end <= state.map->length()) {
      return state.map.get();
    }
    if (state.map_refused || mappings_given_up_) return nullptr;
    struct stat st;
    if (::fstat(handle, &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
      state.map_refused = true;
      return nullptr;
    }
    const int64_t size = std::min<int64_t>(st.st_size, kPositionLimit);
    // A copy that faulted while the file still reaches to the mapping's end
    // met no cut but a page the system could not give: a mapping made again
    // would meet it at every read, each time waiting on the disk. The file
    // is read the ordinary way from then on, which reads what such a page
    // holds or reports its error.
    if (state.map != nullptr && state.map->faulted_length() != 0 &&
        size >= state.map->faulted_length()) {
      state.map_refused = true;
      return nullptr;
    }
    // Past the end the read comes short; an empty file is mapped once it
    // has bytes.
    if (end > size || size == 0) return nullptr;
    if (state.map == nullptr) state.map = std::make_unique<MappedFile>();
    if (mappings_given_up_) return nullptr;  // that allocation gave them up
    if (!state.map->Map(handle, size, &state.position->value)) {
      state.map_refused = true;
      return nullptr;
    }
    state.device = st.st_dev;
    state.inode = st.st_ino;
    return state.map.get();
  }

  // Whether the bytes up to `end` that a copy from map gave are the file's.
  // Those before the mapping's last page are (Copy has touched that page);
  // a copy reaching into it is checked against the file's size, and the
  // mapping given up when the file was cut below its end, so that the read
  // is done again the ordinary way and comes short.
  static bool WithinFile(Handle handle, MappedFile& map, int64_t end) {
    if (end <= map.last_page()) return true;
    struct stat st;
    if (::fstat(handle, &st) == 0 && st.st_size >= end) return true;
    map.Unmap();
    return false;
  }

  // Gives up the mappings of the file behind descriptor fd, which was cut
  // (ftruncate, or created over): a page that still exists could show bytes
  // past the new end. The mappings of other files stay. When fd cannot be
  // looked at, every mapping is given up.
  void DropMappingsOf(int fd) {
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    for (auto& [h, state] : handles_) {
      if (state.map == nullptr || state.map->length() == 0) continue;
      if (!known || (state.device == st.st_dev && state.inode == st.st_ino)) {
        state.map->Unmap();
      }
    }
  }

  std::unordered_map<int, HandleState> handles_;
  bool mappings_given_up_ = false;  // memory ran out: no more mappings
  Handle last_handle_ = kNoHandle;
  HandleState* last_found_ = nullptr;
};

// Made before main and never destroyed (calls may come from exit
// procedures); in storage of its own, so that a start with hardly any
// memory reaches main and its own end. Its mappings are the memory given
// back when memory runs out.
PosixEnv* DefaultPosixEnv() {
  alignas(PosixEnv) static unsigned char storage[sizeof(PosixEnv)];
  static PosixEnv* env = [] {
    PosixEnv* made = new (storage) PosixEnv;
    SetSpareMemoryRelease([] { return DefaultPosixEnv()->GiveUpMappings(); });
    return made;
  }();
  return env;
}

}  // namespace

Env* DefaultEnv() { return DefaultPosixEnv(); }

namespace detail {
// Set before main, so that CurrentEnv seldom needs to ask DefaultEnv.
Env* current_env = DefaultEnv();
constinit bool quick_reads_on = true;
}  // namespace detail

void SetEnv(Env* env) {
  detail::current_env = env != nullptr ? env : DefaultEnv();
  detail::quick_reads_on = detail::current_env == DefaultEnv();
}

}  // namespace dos
