#ifndef KORLEX_DOS_MAPPED_FILE_H_
#define KORLEX_DOS_MAPPED_FILE_H_

// A read-only shared mapping of an open regular file, from which positioned
// reads are copied without a system call. The mapping sees every change of
// the file through the page cache; the one thing it cannot see is a file
// that has become shorter than the mapping. Touching a page past the new
// end raises SIGBUS, which Copy turns into a refusal (the caller then reads
// the file itself and gets what a read gets), never a crash. The page that
// holds the new end stays mapped, its rest reading as zeros: the file layer
// therefore gives up its mappings whenever it cuts a file itself. A cut made
// by another program is caught by Copy: after every copy it touches the
// mapping's last page, which raises SIGBUS unless the file still reaches into
// that page, so a copy that returns true lies within the file unless it
// touches the last page; the caller checks the file's size for those.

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

  // The number of bytes mapped; 0 when nothing is.
  int64_t length() const { return length_; }
  // The position of the mapping's last page: a copy that ends at or before
  // it read bytes of the file; one that ends past it may have read zeros of
  // a page the file was cut inside.
  int64_t last_page() const { return last_page_; }

  // Copies the n bytes at `position` (within the mapping) to `out`. False,
  // with the mapping given up and `out` undefined, when a page of the range
  // or the mapping's last page no longer exists in the file (it was cut
  // shorter).
  bool Copy(int64_t position, void* out, size_t n);

 private:
  const unsigned char* base_ = nullptr;
  int64_t length_ = 0;
  int64_t last_page_ = 0;
  int fd_ = -1;
};

// A hint that the n bytes at `position` of descriptor fd will soon be read:
// when they lie in a mapping, their cache lines are fetched ahead. Never
// fails, reads nothing through the file layer and changes nothing anyone
// can see; a descriptor without a mapping is ignored.
void PrefetchMapped(int fd, int64_t position, uint32_t n);

}  // namespace dos

#endif  // KORLEX_DOS_MAPPED_FILE_H_
