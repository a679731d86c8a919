/*
 * Wraps one POSIX file descriptor and offers two ways to write: WriteAt goes straight to a given
 * offset, while Append collects bytes that Flush later passes to WriteAt at position_. Open must
 * come before any write. Failures are returned as text built from errno.
 */
#include "tools/mkboard/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mkboard {
namespace {
constexpr size_t kBufferSize = 1 << 20;
}  // namespace

// Does not flush: bytes still in buffer_ are dropped unless Flush or Close ran before.
OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string OutputFile::Error(const char* what) const {
  return std::string(what) + " " + path_ + ": " + std::strerror(errno);
}

std::string OutputFile::Open(const std::string& path, bool truncate) {
  path_ = path;
  int flags = O_WRONLY;
  if (truncate) flags |= O_CREAT | O_TRUNC;
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ < 0) return Error("cannot create");
  position_ = 0;
  return "";
}

std::string OutputFile::WriteAt(int64_t offset, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // pwrite may store fewer bytes than asked, so pointer, size and offset move on by n until
    // nothing is left.
    const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("cannot write");
    }
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return "";
}

std::string OutputFile::Append(const void* data, size_t size) {
  buffer_.append(static_cast<const char*>(data), size);
  if (buffer_.size() >= kBufferSize) return Flush();
  return "";
}

std::string OutputFile::Flush() {
  if (buffer_.empty()) return "";
  std::string error = WriteAt(position_, buffer_.data(), buffer_.size());
  position_ += static_cast<int64_t>(buffer_.size());
  buffer_.clear();
  return error;
}

std::string OutputFile::Resize(int64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    return Error("cannot resize");
  }
  return "";
}

std::string OutputFile::Close() {
  std::string error = Flush();
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && error.empty()) error = Error("cannot close");
    // Stops the destructor from closing the same descriptor number again.
    fd_ = -1;
  }
  return error;
}

}  // namespace mkboard
