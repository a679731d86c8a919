#include "dos/text_file.h"

#include <algorithm>
#include <cstring>

#include "dos/critical_error.h"
#include "dos/interrupt.h"
#include "dos/io_result.h"

namespace dos {
namespace {

constexpr char kCtrlZ = 0x1A;

// Tells whether the drive-not-ready flag was raised during one Env call, so
// that a flag left from an earlier call is not taken for this call's cause.
// The flag stays raised afterwards when it was raised before or during the
// call.
class DriveWatch {
 public:
  DriveWatch() : before_(DriveNotReady()) { ClearDriveNotReady(); }
  ~DriveWatch() {
    if (before_) CriticalErrorHandler();  // raised again, as it stood
  }
  DriveWatch(const DriveWatch&) = delete;
  DriveWatch& operator=(const DriveWatch&) = delete;
  bool raised() const { return DriveNotReady(); }

 private:
  bool before_;
};

// The code an open leaves pending: the DOS code, or 152 when the drive was
// not ready.
void ReportOpenFailure(uint16_t dos_code, const DriveWatch& watch) {
  SetIoResult(watch.raised() ? kIoDriveNotReady : dos_code);
}

// The code of a failed transfer or close: 152 when the drive was not ready,
// 150 for a write-protected file system, else `code_otherwise`.
void ReportFailure(uint16_t dos_code, uint16_t code_otherwise,
                   const DriveWatch& watch) {
  if (watch.raised()) {
    SetIoResult(kIoDriveNotReady);
  } else if (dos_code == kWriteProtected) {
    SetIoResult(kIoWriteProtected);
  } else {
    SetIoResult(code_otherwise);
  }
}

}  // namespace

// ---------------------------------------------------------------- TextFile

TextFile::~TextFile() { CloseQuietly(); }

uint16_t TextFile::CloseQuietly() {
  if (handle_ == kNoHandle) return kOk;
  const uint16_t rc = CurrentEnv()->Close(handle_);
  handle_ = kNoHandle;
  write_limit_ = 0;
  buffer_used_ = 0;
  read_pos_ = 0;
  return rc;
}

bool TextFile::CheckOpenFor(bool writing) {
  if (IoPending()) return false;
  PollInterrupt();
  if (handle_ == kNoHandle) {
    SetIoResult(kIoFileNotOpen);
    return false;
  }
  if (writing_ != writing) {
    SetIoResult(writing ? kIoNotOpenForOutput : kIoNotOpenForInput);
    return false;
  }
  return true;
}

void TextFile::Rewrite(const std::string& path, bool private_file) {
  if (IoPending()) return;
  CloseQuietly();
  Handle handle = kNoHandle;
  DriveWatch watch;
  const uint16_t rc =
      CurrentEnv()->Create(path, &handle, std::string(), private_file);
  if (rc != kOk) {
    ReportOpenFailure(rc, watch);
    return;
  }
  handle_ = handle;
  writing_ = true;
  buffer_.resize(kWriteBufferSize);
  write_limit_ = buffer_.size();
  buffer_used_ = 0;
}

void TextFile::Reset(const std::string& path) {
  if (IoPending()) return;
  CloseQuietly();
  Handle handle = kNoHandle;
  DriveWatch watch;
  const uint16_t rc =
      CurrentEnv()->Open(path, Access::kReadOnly, /*lock=*/false, &handle);
  if (rc != kOk) {
    ReportOpenFailure(rc, watch);
    return;
  }
  handle_ = handle;
  writing_ = false;
  write_limit_ = 0;
  buffer_.resize(kReadBufferSize);
  buffer_used_ = 0;
  read_pos_ = 0;
  read_offset_ = 0;
  at_end_ = false;
}

void TextFile::WriteBuffered() {
  if (buffer_used_ == 0) return;
  const uint32_t n = static_cast<uint32_t>(buffer_used_);
  buffer_used_ = 0;
  uint32_t put = 0;
  DriveWatch watch;
  const uint16_t rc = CurrentEnv()->Write(handle_, buffer_.data(), n, &put);
  if (rc != kOk) {
    ReportFailure(rc, kIoWriteError, watch);
  } else if (put != n) {
    SetIoResult(kIoWriteError);  // a full disk
  }
}

void TextFile::Write(std::string_view bytes) {
  if (!CheckOpenFor(true)) return;
  while (!bytes.empty()) {
    const size_t room = buffer_.size() - buffer_used_;
    const size_t n = std::min(room, bytes.size());
    std::memcpy(buffer_.data() + buffer_used_, bytes.data(), n);
    buffer_used_ += n;
    bytes.remove_prefix(n);
    if (buffer_used_ == buffer_.size()) {
      WriteBuffered();
      if (IoPending()) return;
    }
  }
}

void TextFile::WriteLineInParts(std::string_view bytes) {
  Write(bytes);
  Write("\r\n");
}

void TextFile::Flush() {
  if (!CheckOpenFor(true)) return;
  WriteBuffered();
}

void TextFile::Close() {
  if (IoPending()) {
    // Nothing is reported while a code is pending, but the descriptor is
    // still given back.
    CloseQuietly();
    return;
  }
  if (handle_ == kNoHandle) {
    SetIoResult(kIoFileNotOpen);
    return;
  }
  if (writing_) WriteBuffered();
  DriveWatch watch;
  const uint16_t rc = CloseQuietly();
  if (rc != kOk) ReportFailure(rc, kIoWriteError, watch);
}

bool TextFile::FillReadBuffer() {
  if (read_pos_ < buffer_used_) return true;
  if (at_end_) return false;
  read_pos_ = 0;
  buffer_used_ = 0;
  uint32_t got = 0;
  DriveWatch watch;
  const uint16_t rc = CurrentEnv()->Read(
      handle_, buffer_.data(), static_cast<uint32_t>(buffer_.size()), &got);
  if (rc != kOk) {
    ReportFailure(rc, kIoReadError, watch);
    at_end_ = true;
    return false;
  }
  if (got == 0) {
    // A read at the first position the layer does not read (2 GiB) is a
    // read past the end, not the text's end: the file or device may go on.
    if (read_offset_ >= kPositionLimit) SetIoResult(kIoReadError);
    at_end_ = true;
    return false;
  }
  buffer_used_ = got;
  read_offset_ += got;
  return true;
}

int TextFile::PeekByte() {
  if (!FillReadBuffer()) return -1;
  const char c = buffer_[read_pos_];
  if (c == kCtrlZ) {
    // The text ends here, whatever follows in the file.
    at_end_ = true;
    buffer_used_ = read_pos_;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

bool TextFile::Eof() {
  if (!CheckOpenFor(false)) return true;
  return PeekByte() < 0;
}

namespace {

// The first byte from `begin` on that ends a line or the text (LF, CR or
// Ctrl-Z), or `end`. Most lines are short: the first bytes are looked at
// one by one; a longer run is searched in windows that double in size, so
// that the cost stays in proportion to the bytes up to the stop, however
// close together or far apart the stops lie.
const char* FirstStop(const char* begin, const char* end) {
  constexpr size_t kNear = 64;
  const char* from = begin;
  for (const char* const near =
           begin + std::min(kNear, static_cast<size_t>(end - begin));
       from < near; ++from) {
    if (*from == '\n' || *from == '\r' || *from == kCtrlZ) return from;
  }
  for (size_t window = kNear; from < end; window *= 2) {
    const char* const to =
        from + std::min(window, static_cast<size_t>(end - from));
    const char* stop = to;
    for (const char c : {'\n', '\r', kCtrlZ}) {
      if (const void* found =
              std::memchr(from, c, static_cast<size_t>(stop - from))) {
        stop = static_cast<const char*>(found);
      }
    }
    if (stop != to) return stop;
    from = to;
  }
  return end;
}

}  // namespace

std::string TextFile::ReadLine(size_t max_chars) {
  std::string line;
  if (!CheckOpenFor(false)) return line;
  while (FillReadBuffer()) {
    // The bytes before the next stop, as many of them as the line keeps.
    const char* const begin = buffer_.data() + read_pos_;
    const char* const end = buffer_.data() + buffer_used_;
    const char* const stop = FirstStop(begin, end);
    const size_t run = static_cast<size_t>(stop - begin);
    if (line.size() < max_chars) {
      line.append(begin, std::min(run, max_chars - line.size()));
    }
    read_pos_ += run;
    if (stop == end) continue;
    const int c = PeekByte();  // LF, CR, or -1 at a Ctrl-Z
    if (c < 0) break;
    ++read_pos_;
    if (c == '\n') break;
    if (PeekByte() == '\n') {
      ++read_pos_;
      break;
    }
    if (line.size() < max_chars) line.push_back('\r');
  }
  return line;
}

// -------------------------------------------------------------- RecordFile

RecordFile::~RecordFile() { CloseQuietly(); }

uint16_t RecordFile::CloseQuietly() {
  if (handle_ == kNoHandle) return kOk;
  const uint16_t rc = CurrentEnv()->Close(handle_);
  handle_ = kNoHandle;
  return rc;
}

void RecordFile::Reset(const std::string& path, size_t record_size) {
  if (IoPending()) return;
  CloseQuietly();
  record_size_ = record_size;
  position_ = 0;
  length_ = 0;
  ahead_ready_ = false;
  Handle handle = kNoHandle;
  Env* env = CurrentEnv();
  DriveWatch watch;
  uint16_t rc = env->Open(path, Access::kReadOnly, /*lock=*/false, &handle);
  if (rc != kOk) {
    ReportOpenFailure(rc, watch);
    return;
  }
  handle_ = handle;
  rc = env->Length(handle_, &length_);
  if (rc == kOk) rc = env->Seek(handle_, 0);
  if (rc != kOk) {
    ReportFailure(rc, kIoReadError, watch);
    length_ = 0;
  }
}

bool RecordFile::CheckOpen() {
  if (IoPending()) return false;
  PollInterrupt();
  if (handle_ == kNoHandle) {
    SetIoResult(kIoFileNotOpen);
    return false;
  }
  return true;
}

bool RecordFile::Eof() {
  if (!CheckOpen()) return true;
  if (position_ < length_ || ahead_ready_) return false;
  if (length_ > 0) return true;
  // A pipe gives no length: it is read on in order, one record ahead, and
  // ends where a read brings no byte (as an empty file does).
  ahead_.resize(record_size_);
  if (!Fetch(ahead_.data(), &ahead_got_)) return true;
  ahead_ready_ = ahead_got_ > 0;
  return !ahead_ready_;
}

bool RecordFile::Fetch(void* record, uint32_t* got) {
  DriveWatch watch;
  const uint16_t rc = CurrentEnv()->Read(
      handle_, record, static_cast<uint32_t>(record_size_), got);
  if (rc != kOk) {
    ReportFailure(rc, kIoReadError, watch);
    std::memset(record, 0, record_size_);
    return false;
  }
  return true;
}

bool RecordFile::Read(void* record) {
  if (!CheckOpen()) return false;
  uint32_t got = 0;
  if (ahead_ready_) {
    ahead_ready_ = false;
    got = ahead_got_;
    std::memcpy(record, ahead_.data(), record_size_);
  } else if (!Fetch(record, &got)) {
    return false;
  }
  position_ += got;
  if (got != record_size_) {
    SetIoResult(kIoReadError);
    return false;
  }
  return true;
}

void RecordFile::Close() {
  if (IoPending()) {
    CloseQuietly();
    return;
  }
  if (handle_ == kNoHandle) {
    SetIoResult(kIoFileNotOpen);
    return;
  }
  DriveWatch watch;
  const uint16_t rc = CloseQuietly();
  if (rc != kOk) ReportFailure(rc, kIoWriteError, watch);
}

}  // namespace dos
