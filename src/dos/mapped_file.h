#ifndef KORLEX_DOS_MAPPED_FILE_H_
#define KORLEX_DOS_MAPPED_FILE_H_

// A read-only shared mapping of an open regular file, from which positioned
// reads are copied without a system call. The mapping sees every change of
// the file through the page cache; the one thing it cannot see is a file
// that has become shorter than the mapping. Touching a page past the new
// end raises SIGBUS, which Copy turns into a refusal (the caller then reads
// the file itself and gets what a read gets), never a crash. The page that
// holds the new end stays mapped, its rest reading as zeros: the file layer
// therefore gives up its mappings whenever it cuts a file itself; a cut made
// by another program while a run reads the file (the engine's files are
// locked against other runs) can show such zeros in place of a short read.

#include <cstddef>
#include <cstdint>

namespace dos {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Unmap(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the first `length` bytes of descriptor fd (length > 0), replacing
  // any mapping held. False when the system refuses; nothing is then held.
  // While mapped, PrefetchMapped reaches it through fd.
  bool Map(int fd, int64_t length);
  void Unmap();

  bool mapped() const { return base_ != nullptr; }
  // The number of bytes mapped; 0 when nothing is.
  int64_t length() const { return length_; }

  // Copies the n bytes at `position` (within the mapping) to `out`. False,
  // with the mapping given up and `out` undefined, when a page of the range
  // no longer exists in the file (it was cut shorter).
  bool Copy(int64_t position, void* out, size_t n);

 private:
  const unsigned char* base_ = nullptr;
  int64_t length_ = 0;
  int fd_ = -1;
};

// A hint that the n bytes at `position` of descriptor fd will soon be read:
// when they lie in a mapping, their cache lines are fetched ahead. Never
// fails, reads nothing through the file layer and changes nothing anyone
// can see; a descriptor without a mapping is ignored.
void PrefetchMapped(int fd, int64_t position, uint32_t n);

}  // namespace dos

#endif  // KORLEX_DOS_MAPPED_FILE_H_
