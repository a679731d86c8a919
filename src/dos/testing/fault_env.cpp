/*
 * Wraps another Env to make chosen file calls fail or move fewer bytes, and counts the calls on
 * the way. A file call goes first to Check, which counts it and picks the armed fault it hits; an
 * injected error comes back as a DOS error code, otherwise the target gets the call. Calls by
 * handle have no path, so Create, Open and Duplicate note one in paths_ for the path filters.
 * InstallFaultsFromEnvironment parses the environment variables, arms the one shared instance and
 * makes it the current Env.
 */
#include "dos/testing/fault_env.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "dos/heap.h"
#include "dos/names.h"

namespace dos::testing {
namespace {

// Letters compare ignoring ASCII case and the two separators alike.
char Folded(char c) {
  if (c == '\\') return '/';
  return AsciiLower(c);
}

// An empty part matches any path, so a fault without a filter applies to all files. Otherwise any
// substring will do: DATA\x is found in /tmp/data/X1.
bool ContainsIgnoringCase(const std::string& text, const std::string& part) {
  if (part.empty()) return true;
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [](char a, char b) { return Folded(a) == Folded(b); }) !=
         text.end();
}

// The bytes a hit read or write of `n` bytes transfers: at most the fault's
// short count, all of them when it sets none.
uint32_t ShortenedCount(const Fault& fault, uint32_t n) {
  // A negative count means none was set. The comparison is made in 64 bits before the cast, so a
  // count of 5000000000 with n = 512 gives 512, not a truncated number.
  if (fault.short_count < 0 || fault.short_count >= n) return n;
  return static_cast<uint32_t>(fault.short_count);
}

bool IsWriteFullDisk(int error) { return error == ENOSPC || error == EDQUOT; }

const std::string kNoPath;

struct ErrnoName {
  const char* name;
  int value;
};
constexpr ErrnoName kErrnoNames[] = {
    {"EIO", EIO},
    {"ENOSPC", ENOSPC},
    {"EDQUOT", EDQUOT},
    {"ENOMEDIUM", ENOMEDIUM},
    {"ENXIO", ENXIO},
    {"ENODEV", ENODEV},
    {"EACCES", EACCES},
    {"EPERM", EPERM},
    {"EISDIR", EISDIR},
    {"ETXTBSY", ETXTBSY},
    {"EROFS", EROFS},
    {"ENOENT", ENOENT},
    {"ENOTDIR", ENOTDIR},
    {"EMFILE", EMFILE},
    {"ENFILE", ENFILE},
    {"EBADF", EBADF},
    {"EINVAL", EINVAL},
    {"EWOULDBLOCK", EWOULDBLOCK},
    {"EAGAIN", EAGAIN},
    {"EINTR", EINTR},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"EFBIG", EFBIG},
    {"ELOOP", ELOOP},
    {"EEXIST", EEXIST},
    {"EBUSY", EBUSY},
};

bool ParseCount(const std::string& text, int64_t* value) {
  // Fifteen digits at most keep v below 10^15, so the sum cannot overflow; an empty text, a sign
  // or a space is refused.
  if (text.empty() || text.size() > 15) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

bool ParseKind(const std::string& text, FileOp* op) {
  for (int k = 0; k < kFileOpKinds; ++k) {
    if (text == FileOpName(static_cast<FileOp>(k))) {
      *op = static_cast<FileOp>(k);
      return true;
    }
  }
  return false;
}

bool ParseOne(const std::string& item, Fault* fault, std::string* error) {
  std::string body = item;
  const size_t at = body.find('@');
  if (at != std::string::npos) {
    fault->path_filter = body.substr(at + 1);
    body.resize(at);
    if (fault->path_filter.empty()) {
      *error = "empty path after '@' in '" + item + "'";
      return false;
    }
  }
  const size_t first = body.find(':');
  const size_t second =
      first == std::string::npos ? first : body.find(':', first + 1);
  if (second == std::string::npos) {
    *error = "'" + item + "' is not KIND:N:EFFECT";
    return false;
  }
  const std::string kind = body.substr(0, first);
  std::string nth = body.substr(first + 1, second - first - 1);
  const std::string effect = body.substr(second + 1);
  if (!ParseKind(kind, &fault->op)) {
    *error = "unknown call kind '" + kind + "'";
    return false;
  }
  // The plus must go before the digits are parsed. From 3+ this leaves 3; a lone + leaves nothing,
  // which ParseCount refuses.
  if (!nth.empty() && nth.back() == '+') {
    fault->from_then_on = true;
    nth.pop_back();
  }
  if (!ParseCount(nth, &fault->nth) || fault->nth < 1) {
    *error = "bad call number in '" + item + "'";
    return false;
  }
  if (effect.rfind("short=", 0) == 0) {
    if (fault->op != FileOp::kRead && fault->op != FileOp::kWrite) {
      *error = "short= applies to read and write only: '" + item + "'";
      return false;
    }
    if (!ParseCount(effect.substr(6), &fault->short_count)) {
      *error = "bad byte count in '" + item + "'";
      return false;
    }
    return true;
  }
  for (const ErrnoName& e : kErrnoNames) {
    if (effect == e.name) {
      fault->error = e.value;
      return true;
    }
  }
  // An errno missing from the table can be given by number, 1 to 4095. Zero is refused because
  // error 0 means that the fault injects no error.
  int64_t number = 0;
  if (ParseCount(effect, &number) && number > 0 && number < 4096) {
    fault->error = static_cast<int>(number);
    return true;
  }
  *error = "unknown effect '" + effect + "'";
  return false;
}

[[noreturn]] void BadValue(const char* variable, const std::string& reason) {
  std::fprintf(stderr, "korlex: bad %s: %s\n", variable, reason.c_str());
  std::exit(2);
}

// Both are made with new and not deleted here, so they still exist when WriteLogAtExit runs among
// the exit handlers.
FaultEnv* installed = nullptr;
std::string* log_path = nullptr;

void WriteLogAtExit() {
  if (installed != nullptr && log_path != nullptr) {
    installed->WriteCallLog(*log_path);
  }
}

}  // namespace

// ---------------------------------------------------------------- FaultEnv

FaultEnv::FaultEnv(Env* target) : EnvWrapper(target) {}

// seen starts at 0 here, so a fault's nth counts the matching calls made after it was armed, not
// those calls_ has counted since the start.
void FaultEnv::Arm(const Fault& fault) { armed_.push_back(Armed{fault, 0}); }

void FaultEnv::FailCall(FileOp op, int64_t nth, int error, bool from_then_on,
                        const std::string& path_filter) {
  Arm(Fault{.op = op,
            .nth = nth,
            .from_then_on = from_then_on,
            .error = error,
            .path_filter = path_filter});
}

void FaultEnv::ShortenCall(FileOp op, int64_t nth, int64_t bytes,
                           bool from_then_on, const std::string& path_filter) {
  Arm(Fault{.op = op,
            .nth = nth,
            .from_then_on = from_then_on,
            .short_count = bytes,
            .path_filter = path_filter});
}

void FaultEnv::ClearFaults() { armed_.clear(); }

void FaultEnv::SetVersion(uint16_t version) {
  version_set_ = true;
  version_ = version;
}

bool FaultEnv::WriteCallLog(const std::string& path) const {
  std::ofstream out(path, std::ios::trunc);
  for (int k = 0; k < kFileOpKinds; ++k) {
    out << FileOpName(static_cast<FileOp>(k)) << ' ' << calls_[k] << '\n';
  }
  out << "heap " << CurrentHeap().availability_tests() << '\n';
  // Data still in the stream's buffer could fail to reach the file later; the flush makes such a
  // failure show in the result.
  out.flush();
  return static_cast<bool>(out);
}

// The result points into armed_, so it must not be used after ClearFaults. calls_ counts the call
// whether or not a fault matches it.
const Fault* FaultEnv::Check(FileOp op, const std::string& path) {
  ++calls_[static_cast<int>(op)];
  const Fault* hit = nullptr;
  for (Armed& armed : armed_) {
    const Fault& f = armed.fault;
    if (f.op != op || !ContainsIgnoringCase(path, f.path_filter)) continue;
    // Counting goes on after a hit is found, so that each fault keeps its own true count; the
    // fault armed first wins. With faults at 2 and 3+, call 2 hits the first and calls 3, 4 and on
    // the second. Without the count at call 2, the second would start one call late.
    ++armed.seen;
    const bool fires =
        armed.seen == f.nth || (f.from_then_on && armed.seen > f.nth);
    if (fires && hit == nullptr) hit = &f;
  }
  if (hit != nullptr) ++hits_;
  return hit;
}

// A handle with no noted path gets the empty one, which only faults without a filter match.
const std::string& FaultEnv::PathOf(Handle handle) const {
  auto it = paths_.find(handle);
  return it == paths_.end() ? kNoPath : it->second;
}

uint16_t FaultEnv::Create(const std::string& path, Handle* handle,
                          const std::string& model_path, bool private_file) {
  if (const Fault* f = Check(FileOp::kCreate, path); f && f->error != 0) {
    *handle = kNoHandle;
    return DosErrorFromErrno(f->error, FileOp::kCreate, ResolvePath(path));
  }
  const uint16_t rc = target()->Create(path, handle, model_path, private_file);
  // The path is kept as the caller wrote it, not resolved, and the filters see it that way.
  if (rc == kOk) paths_[*handle] = path;
  return rc;
}

uint16_t FaultEnv::Open(const std::string& path, Access access, bool lock,
                        Handle* handle) {
  if (const Fault* f = Check(FileOp::kOpen, path); f && f->error != 0) {
    *handle = kNoHandle;
    return DosErrorFromErrno(f->error, FileOp::kOpen, ResolvePath(path));
  }
  const uint16_t rc = target()->Open(path, access, lock, handle);
  if (rc == kOk) paths_[*handle] = path;
  return rc;
}

uint16_t FaultEnv::Close(Handle handle) {
  // Check reads the path through a reference into paths_, so the entry may go only afterwards.
  const Fault* f = Check(FileOp::kClose, PathOf(handle));
  paths_.erase(handle);
  // The descriptor is given back also when the close is made to fail.
  const uint16_t rc = target()->Close(handle);
  if (rc == kOk && f != nullptr && f->error != 0) {
    return DosErrorFromErrno(f->error, FileOp::kClose);
  }
  return rc;
}

uint16_t FaultEnv::Delete(const std::string& path) {
  if (const Fault* f = Check(FileOp::kDelete, path); f && f->error != 0) {
    return DosErrorFromErrno(f->error, FileOp::kDelete, ResolvePath(path));
  }
  return target()->Delete(path);
}

uint16_t FaultEnv::Seek(Handle handle, int64_t position) {
  if (const Fault* f = Check(FileOp::kSeek, PathOf(handle));
      f && f->error != 0) {
    return DosErrorFromErrno(f->error, FileOp::kSeek);
  }
  return target()->Seek(handle, position);
}

uint16_t FaultEnv::Length(Handle handle, int64_t* length) {
  if (const Fault* f = Check(FileOp::kLength, PathOf(handle));
      f && f->error != 0) {
    *length = 0;
    return DosErrorFromErrno(f->error, FileOp::kLength);
  }
  return target()->Length(handle, length);
}

uint16_t FaultEnv::Read(Handle handle, void* buffer, uint32_t n,
                        uint32_t* got) {
  const Fault* f = Check(FileOp::kRead, PathOf(handle));
  if (f == nullptr) return target()->Read(handle, buffer, n, got);
  // Clearing the whole buffer first leaves no old bytes past a short read: with n = 512 and a
  // short count of 10, at least bytes 10 to 511 are zero.
  std::memset(buffer, 0, n);
  *got = 0;
  if (f->error != 0) return DosErrorFromErrno(f->error, FileOp::kRead);
  return target()->Read(handle, buffer, ShortenedCount(*f, n), got);
}

uint16_t FaultEnv::Write(Handle handle, const void* buffer, uint32_t n,
                         uint32_t* put) {
  const Fault* f = Check(FileOp::kWrite, PathOf(handle));
  if (f == nullptr) return target()->Write(handle, buffer, n, put);
  *put = 0;
  if (f->error != 0) {
    // A full disk is reported as success with 0 bytes put, so the caller learns of it only by
    // comparing the counts.
    if (IsWriteFullDisk(f->error)) return kOk;  // stored nothing
    return DosErrorFromErrno(f->error, FileOp::kWrite);
  }
  // A caller's own write of 0 bytes cuts the file and has nothing to shorten, so it goes on
  // unchanged.
  if (n == 0) return target()->Write(handle, buffer, n, put);
  const uint32_t want = ShortenedCount(*f, n);
  if (want == 0) return kOk;  // a write of 0 bytes would cut the file
  return target()->Write(handle, buffer, want, put);
}

uint16_t FaultEnv::Duplicate(Handle handle, Handle* duplicate) {
  if (const Fault* f = Check(FileOp::kDuplicate, PathOf(handle));
      f && f->error != 0) {
    *duplicate = kNoHandle;
    return DosErrorFromErrno(f->error, FileOp::kDuplicate);
  }
  const uint16_t rc = target()->Duplicate(handle, duplicate);
  if (rc == kOk) paths_[*duplicate] = PathOf(handle);
  return rc;
}

uint16_t FaultEnv::Commit(Handle handle) {
  if (const Fault* f = Check(FileOp::kCommit, PathOf(handle));
      f && f->error != 0) {
    return DosErrorFromErrno(f->error, FileOp::kCommit);
  }
  return target()->Commit(handle);
}

uint16_t FaultEnv::Version() {
  return version_set_ ? version_ : target()->Version();
}

// ----------------------------------------------------------- configuration

bool ParseFaultList(const std::string& text, std::vector<Fault>* faults,
                    std::string* error) {
  std::vector<Fault> result;
  size_t start = 0;
  // Running on while start equals the size lets a trailing comma be seen: in a text of size 6
  // ending in one, start becomes 6 and the empty item is refused. After a last item without one,
  // start is size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    if (item.empty()) {
      *error = "empty fault in '" + text + "'";
      return false;
    }
    Fault fault;
    if (!ParseOne(item, &fault, error)) return false;
    result.push_back(fault);
    start = end + 1;
  }
  *faults = std::move(result);
  return true;
}

bool ParseDosVersion(const std::string& text, uint16_t* version) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str() + 2, &end, 16);
    if (end == text.c_str() + 2 || *end != '\0' || v > 0xFFFF) return false;
    *version = static_cast<uint16_t>(v);
    return true;
  }
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  int64_t major = 0, minor = 0;
  // The minor part is a whole number, not a fraction: 3.30 gives 3 and 30, so 0x031E, while 3.3
  // gives 0x0303.
  if (!ParseCount(text.substr(0, dot), &major) ||
      !ParseCount(text.substr(dot + 1), &minor) || major > 255 || minor > 255) {
    return false;
  }
  *version = static_cast<uint16_t>((major << 8) | minor);
  return true;
}

FaultEnv* InstallFaultsFromEnvironment() {
  // A second call uses the same instance and adds its faults to those already armed.
  if (installed == nullptr) installed = new FaultEnv(DefaultEnv());
  FaultEnv* env = installed;
  if (const char* faults = std::getenv("KORLEX_FAULTS");
      faults != nullptr && *faults != '\0') {
    std::vector<Fault> list;
    std::string error;
    if (!ParseFaultList(faults, &list, &error))
      BadValue("KORLEX_FAULTS", error);
    for (const Fault& f : list) env->Arm(f);
  }
  if (const char* heap = std::getenv("KORLEX_HEAP_FAIL");
      heap != nullptr && *heap != '\0') {
    std::string text = heap;
    bool plus = false;
    if (text.back() == '+') {
      plus = true;
      text.pop_back();
    }
    int64_t nth = 0;
    // The upper bound keeps nth within an int for the cast below.
    if (!ParseCount(text, &nth) || nth < 1 || nth > 1000000000) {
      BadValue("KORLEX_HEAP_FAIL", std::string("'") + heap + "'");
    }
    CurrentHeap().FailAvailabilityTest(static_cast<int>(nth), plus);
  }
  if (const char* version = std::getenv("KORLEX_DOS_VERSION");
      version != nullptr && *version != '\0') {
    uint16_t v = 0;
    if (!ParseDosVersion(version, &v)) {
      BadValue("KORLEX_DOS_VERSION", std::string("'") + version + "'");
    }
    env->SetVersion(v);
  }
  if (const char* log = std::getenv("KORLEX_FAULT_LOG");
      log != nullptr && *log != '\0') {
    // The handler is registered once; a later call only changes the path it will write to.
    if (log_path == nullptr) {
      log_path = new std::string(log);
      std::atexit(WriteLogAtExit);
    } else {
      *log_path = log;
    }
  }
  // Done last, so a bad value ends the run before the wrapper becomes the current Env.
  SetEnv(env);
  return env;
}

}  // namespace dos::testing
