#ifndef KORLEX_DOS_TEXT_FILE_H_
#define KORLEX_DOS_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/io_result.h"
#include "dos/worker_thread.h"

namespace dos {

// A text file of the program's own (the listing or the heading file), over
// CurrentEnv(). Failures are recorded in the pending input/output result
// (io_result.h) with these codes: the DOS code for an
// open (a directory given as a file is 5), 100 for a failed read, 101 for a
// failed or short write, flush or close (150 for a read-only file system,
// 152 for a drive that is not ready), 103 for an operation on a file that is
// not open. While a code is pending every operation does nothing.
// The listing's writer thread writes its state at every line (see
// kCacheLineBytes).
class alignas(kCacheLineBytes) TextFile {
 public:
  TextFile() = default;
  ~TextFile();  // closes without reporting
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Creates (or truncates) `path` for writing. Writes are buffered in a
  // large buffer; lines end in CR LF. A `private_file` (one that will hold
  // secrets) is kept from other users' reading (see Env::Create).
  void Rewrite(const std::string& path, bool private_file = false);
  // Opens `path` for reading.
  void Reset(const std::string& path);

  void Write(std::string_view bytes);
  // The bytes, then CR LF. A line that fits in the buffer as it stands is
  // copied there at once.
  void WriteLine(std::string_view bytes) {
    if (char* out = LineRoom(bytes.size())) {
      std::memcpy(out, bytes.data(), bytes.size());
      EndLine(bytes.size());
      return;
    }
    WriteLineInParts(bytes);
  }
  // Room for a line of at most `n` bytes in the write buffer, for a line
  // made in place: the same checks as WriteLine's, and the same poll for an
  // interrupt, on success. Null when the line must go through WriteLine
  // instead (the buffer is too full, a code is pending, the file is not
  // open for writing). Valid until the next call on the file; EndLine(k)
  // then takes the k bytes put there (k at most n) and ends them with CR LF.
  char* LineRoom(size_t n) {
    if (buffer_used_ + n + 2 < write_limit_ && !IoPending()) {
      PollInterrupt();
      return buffer_.data() + buffer_used_;
    }
    return nullptr;
  }
  void EndLine(size_t length) {
    char* out = buffer_.data() + buffer_used_;
    out[length] = '\r';
    out[length + 1] = '\n';
    buffer_used_ += length + 2;
  }
  // Writes the buffered bytes.
  void Flush();
  // Flushes and closes; the descriptor is given back whatever happens.
  void Close();

  // Reading. A line ends at LF or CR LF; an unterminated last line is a
  // line; a Ctrl-Z (0x1A) ends the text, and so does the end of the file.
  // No byte from 2 GiB on is read: a text that reaches that position
  // without a Ctrl-Z is a failed read (100), also in a file that ends
  // there. ReadLine keeps the first `max_chars` characters of the line and
  // skips the rest of it.
  bool Eof();
  std::string ReadLine(size_t max_chars);

  bool is_open() const { return handle_ != kNoHandle; }

  // The size of the write buffer: a listing is written in few, large calls.
  static constexpr size_t kWriteBufferSize = 256 * 1024;
  static constexpr size_t kReadBufferSize = 64 * 1024;

 private:
  bool CheckOpenFor(bool writing);
  void WriteLineInParts(std::string_view bytes);
  void WriteBuffered();
  // Refills the read buffer when it is used up; false at the end of the file
  // (or on a read failure, which it records).
  bool FillReadBuffer();
  // The next byte of the text, or -1 at its end (end of file or Ctrl-Z).
  int PeekByte();
  // Closes the open file (if any) without recording a failure; gives the
  // close's code.
  uint16_t CloseQuietly();

  Handle handle_ = kNoHandle;
  bool writing_ = false;
  // The size of the write buffer while the file is open for writing, else 0:
  // no line has room in a file that is not open for writing.
  size_t write_limit_ = 0;
  std::vector<char> buffer_;
  size_t buffer_used_ = 0;  // write: bytes held; read: bytes in buffer_
  size_t read_pos_ = 0;
  bool at_end_ = false;      // read side: the file (or a Ctrl-Z) has ended
  int64_t read_offset_ = 0;  // read side: the bytes read from the file
};

// A file of fixed-size records, opened read-only (the area file).
class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  void Reset(const std::string& path, size_t record_size);
  bool Eof();
  // Reads the next record into `record` (record_size bytes). A record that
  // comes short is a read failure (100); its missing bytes are zero. True
  // when a whole record came.
  bool Read(void* record);
  void Close();
  bool is_open() const { return handle_ != kNoHandle; }

 private:
  // False, recording 103 for a file that is not open, when the call is to
  // do nothing.
  bool CheckOpen();
  // Closes the open file (if any) without recording a failure; gives the
  // close's code.
  uint16_t CloseQuietly();
  // Reads the next record_size_ bytes into `record`, `got` of them there;
  // false, with the failure recorded and `record` zero, when the read fails.
  bool Fetch(void* record, uint32_t* got);

  Handle handle_ = kNoHandle;
  size_t record_size_ = 0;
  int64_t position_ = 0;
  int64_t length_ = 0;
  // The record Eof read ahead from a file without a length (a pipe).
  std::vector<uint8_t> ahead_;
  uint32_t ahead_got_ = 0;
  bool ahead_ready_ = false;
};

}  // namespace dos

#endif  // KORLEX_DOS_TEXT_FILE_H_
