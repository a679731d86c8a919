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
// SIGBUS also comes from a page the file still holds but the system cannot
// give (an error of the disk, no room to make a page of a hole): Copy tells
// the two apart no more than the signal does, and leaves that to the caller
// (faulted_length).
//
// A large mapping has its page tables filled in the background once it is
// made (a thread of its own that touches the mapping, stopped by Unmap), so
// that the reads that follow find their pages mapped instead of stopping at
// every new piece of the file. That is only a hint: it reads nothing
// through the file layer, changes nothing anyone can see, and a file cut
// meanwhile just ends it. A filling held up in a page fault (a file system
// that has stopped answering) does not hold up Unmap for longer than
// kStopWaitMilliseconds: the mapping is then left to the filling, which
// unmaps it once its fault has been answered.
// Once it has filled the page tables, the filling watches the mapping: when
// fewer than two of every three of its pages are still in memory (memory
// has run short, as under a memory limit smaller than the files), the
// mapping reports it (short_of_memory), and the file layer reads that file
// with the system's reads from then on. A page fault reads the readahead
// window around the page (megabytes on some disks) and pushes out pages
// still to be read, again and again, where a read of records at random
// reads their pages alone and a read of pages in order is read ahead.
// When a large mapping is given up, its page tables are emptied by a few
// threads at once before it is unmapped.

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/worker_thread.h"

namespace dos {

namespace detail {
struct FillJob;
}  // namespace detail

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Unmap(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the first `length` bytes of descriptor fd (length > 0), replacing
  // any mapping held. False when the system refuses; nothing is then held.
  // While mapped, PrefetchMapped reaches it through fd, and so does
  // QuickSeekAndRead (quick_read.h) when `position` (the position of the
  // handle fd, which its reads move) is given. A mapping of at least
  // kFillBytes is filled in the background.
  bool Map(int fd, int64_t length, int64_t* position = nullptr);
  // Gives the mapping up, after stopping its filling.
  void Unmap();

  static constexpr int64_t kFillBytes = int64_t{4} << 20;
  // The filling touches one byte of every kFillStride bytes: the pages the
  // system maps around a page fault, by default.
  static constexpr int64_t kFillStride = int64_t{64} << 10;
  // How long Unmap waits for a filling to stop before it leaves the mapping
  // to it; a filling that is not held up stops after its current touch.
  static constexpr int kStopWaitMilliseconds = 1000;
  // How often a filling that has filled the page tables looks at how much
  // of the mapping is still in memory.
  static constexpr int kWatchMilliseconds = 50;
  // A mapping of at least two parts has its page tables emptied by one
  // thread a part (at most kMostEmptyingThreads) before it is unmapped:
  // the threads share the work, which an unmapping (holding the process's
  // mappings for itself) would do alone.
  static constexpr int64_t kEmptyingPart = int64_t{16} << 20;
  static constexpr int kMostEmptyingThreads = 4;

  // The number of bytes mapped; 0 when nothing is.
  int64_t length() const { return length_; }
  // The length of the mapping a Copy gave up because a page of it faulted;
  // 0 when none did since the last Map. A file that still holds that many
  // bytes was not cut: a page of it could not be had.
  int64_t faulted_length() const { return faulted_length_; }
  // Whether the filling found so much of the mapping gone from memory that
  // the file is better read with the system's reads; once true, it stays
  // true until the mapping is given up.
  bool short_of_memory() const {
    return short_of_memory_->load(std::memory_order_relaxed);
  }
  // The position of the mapping's last page: a copy that ends at or before
  // it read bytes of the file; one that ends past it may have read zeros of
  // a page the file was cut inside.
  int64_t last_page() const { return last_page_; }
  // Whether the n bytes at `position` lie in the mapping before its last
  // page, and the mapping is not short of memory: then all of them come from
  // the mapping (which lies below the position limit), and the file still
  // holds them once Copy has touched the last page. Most reads do.
  bool Holds(int64_t position, uint32_t n) const {
    return length_ != 0 && position >= 0 &&
           position <= last_page_ - static_cast<int64_t>(n) &&
           !short_of_memory();
  }

  // Copies the n bytes at `position` (within the mapping) to `out`. False,
  // with the mapping given up and `out` undefined, when a page of the range
  // or the mapping's last page no longer exists in the file (it was cut
  // shorter).
  inline bool Copy(int64_t position, void* out, size_t n);

 private:
  // Copy's end after a missing page: gives the mapping up.
  bool CopyFaulted();
  // Starts filling the page tables of the mapping, when a thread can be had.
  void StartFilling();
  static void Fill(void* context);
  // True when the filling was left the mapping to unmap.
  bool StopFilling();
  // Empties the page tables of a large mapping with a few threads; the
  // file's pages stay in the page cache.
  void EmptyPageTables();

  const unsigned char* base_ = nullptr;
  int64_t length_ = 0;
  int64_t last_page_ = 0;
  int64_t faulted_length_ = 0;
  int fd_ = -1;
  detail::FillJob* filling_ = nullptr;
  // The filling's finding while it runs; a flag that stays false otherwise.
  const std::atomic<bool>* short_of_memory_ = &kNeverShort;
  static const std::atomic<bool> kNeverShort;
};

namespace detail {
// The copy in progress, for the SIGBUS handler: the range of the mapping it
// reads, and whether a page of it was missing. The handler only looks at it
// while a copy is under way; copies are made by one thread. Written four
// times at every record read: on a cache line of its own (see
// kCacheLineBytes).
struct alignas(kCacheLineBytes) CopyGuard {
  const unsigned char* volatile low = nullptr;
  const unsigned char* volatile high = nullptr;
  const unsigned char* volatile probe = nullptr;  // a byte of the last page
  volatile sig_atomic_t faulted = 0;
};
extern CopyGuard copy_guard;
}  // namespace detail

// Every record of a walk is copied, so the copy is inline.
bool MappedFile::Copy(int64_t position, void* out, size_t n) {
  detail::CopyGuard& guard = detail::copy_guard;
  const unsigned char* from = base_ + position;
  guard.faulted = 0;
  guard.high = from + n;
  guard.probe = base_ + last_page_;
  guard.low = from;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, from, n);
  // The file still reaches into the last page when this touch raises no
  // SIGBUS: every byte before that page was the file's.
  (void)*static_cast<const volatile unsigned char*>(guard.probe);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard.low = nullptr;
  if (guard.faulted == 0) return true;
  return CopyFaulted();
}

// How many of the pages of the `length` bytes at `base` (a mapping, or a
// part of one starting on a page) are in memory, which reads nothing; -1
// when the system does not say.
int64_t PagesInMemory(const unsigned char* base, int64_t length);

// What the hints below see of descriptor fd: its mapping, or a null base.
struct MappedView {
  const unsigned char* base = nullptr;
  int64_t length = 0;
};

// The mappings by descriptor, for PrefetchMapped and QuickSeekAndRead;
// descriptors from kPrefetchSlots on are not tracked (the engine's files
// come first). A slot holds the view of the descriptor's mapping, the
// mapping, and the position of the handle that reads copied from it move
// (null when such reads are not to be made).
namespace detail {
inline constexpr int kPrefetchSlots = 64;
struct MappingSlot {
  MappedView view;
  MappedFile* map = nullptr;
  int64_t* position = nullptr;
};
extern MappingSlot mapping_slots[kPrefetchSlots];
}  // namespace detail

inline MappedView PrefetchView(int fd) {
  if (fd < 0 || fd >= detail::kPrefetchSlots) return MappedView();
  return detail::mapping_slots[fd].view;
}

// PrefetchMapped on the view a PrefetchView call gave, for hints given
// several at a time.
inline void PrefetchIn(const MappedView& view, int64_t position, uint32_t n) {
  // One unsigned comparison: a negative position is a huge one.
  if (view.base == nullptr || n == 0 || n > view.length ||
      static_cast<uint64_t>(position) >
          static_cast<uint64_t>(view.length - n)) {
    return;
  }
  // Every cache line the bytes touch, from the one of the first byte on
  // (the mapping starts on a page, so those lines are the mapping's). A
  // record of up to three lines' length touches at most four, which are
  // fetched without a loop; a hint past its end is only a wasted one.
  constexpr uintptr_t kLine = 64;
  const uintptr_t first =
      reinterpret_cast<uintptr_t>(view.base) + static_cast<uintptr_t>(position);
  const uintptr_t last = first + n - 1;
  if (n <= 3 * kLine) {
    __builtin_prefetch(reinterpret_cast<const void*>(first));
    __builtin_prefetch(reinterpret_cast<const void*>(first + kLine));
    __builtin_prefetch(reinterpret_cast<const void*>(first + 2 * kLine));
    __builtin_prefetch(reinterpret_cast<const void*>(last));
  } else {
    for (uintptr_t p = first & ~(kLine - 1); p <= last; p += kLine) {
      __builtin_prefetch(reinterpret_cast<const void*>(p));
    }
  }
  // A function that does nothing but prefetch counts as one without effects
  // for the optimizer, which then drops its calls before it inlines them:
  // this empty statement is an effect it must keep.
  asm volatile("" : : "r"(last));
}

// A hint that the n bytes at `position` of descriptor fd will soon be read:
// when they lie in a mapping, their cache lines are fetched ahead. Never
// fails, reads nothing through the file layer and changes nothing anyone
// can see; a descriptor without a mapping is ignored. A walk gives hints
// for every record, so they are inline.
inline void PrefetchMapped(int fd, int64_t position, uint32_t n) {
  PrefetchIn(PrefetchView(fd), position, n);
}

}  // namespace dos

#endif  // KORLEX_DOS_MAPPED_FILE_H_
