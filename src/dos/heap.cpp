#include "dos/heap.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "dos/out_of_memory.h"

namespace dos {

namespace {

constexpr int64_t kLargePage = int64_t{2} << 20;

// What a block of `size` takes: at least one byte.
int64_t BlockBytes(int64_t size) { return size > 0 ? size : 1; }

// What such a block takes in the region: its bytes rounded up to 8.
int64_t RegionBytes(int64_t size) { return Heap::Charge(BlockBytes(size)); }

#if defined(__SANITIZE_ADDRESS__) || defined(KORLEX_PLAIN_HEAP)
constexpr bool kUseRegion = false;
#else
constexpr bool kUseRegion = true;
#endif

// `bytes` of fresh zero pages at an address aligned to a large page, advised
// to be kept in large pages; nullptr when the system has no room for them.
uint8_t* ReserveRegion(int64_t bytes) {
  const size_t wanted = static_cast<size_t>(bytes + kLargePage);
  void* raw = ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned =
      (start + kLargePage - 1) & ~static_cast<uintptr_t>(kLargePage - 1);
  // The unaligned head and the tail past the region go back at once.
  if (aligned > start) ::munmap(raw, aligned - start);
  const uintptr_t end = start + wanted;
  const uintptr_t region_end = aligned + static_cast<uintptr_t>(bytes);
  if (end > region_end) {
    ::munmap(reinterpret_cast<void*>(region_end), end - region_end);
  }
  uint8_t* region = reinterpret_cast<uint8_t*>(aligned);
  // Only advice: without large pages the region works in small ones.
  (void)::madvise(region, static_cast<size_t>(bytes), MADV_HUGEPAGE);
  return region;
}

}  // namespace

Heap::Heap(int64_t budget) : budget_(budget) {}

Heap::~Heap() {
  if (region_ != nullptr) {
    ::munmap(region_, static_cast<size_t>(region_bytes_));
  }
}

int64_t Heap::TotalFree() const {
  const int64_t free_bytes = budget_ - charged_;
  return free_bytes > 0 ? free_bytes : 0;
}

int64_t Heap::LargestFree() const {
  const int64_t total = TotalFree();
  if (largest_limit_ >= 0 && largest_limit_ < total) return largest_limit_;
  return total;
}

bool Heap::Available(int64_t size) {
  ++tests_;
  if (fail_at_ > 0 &&
      (tests_ == fail_at_ || (fail_from_then_on_ && tests_ > fail_at_))) {
    return false;
  }
  return LargestFree() >= size;
}

bool Heap::InRegion(const void* block) const {
  const uint8_t* at = static_cast<const uint8_t*>(block);
  return region_ != nullptr && at >= region_ && at < region_ + region_bytes_;
}

void* Heap::TakeFromRegion(int64_t bytes) {
  if (!region_tried_) {
    region_tried_ = true;
    const int64_t budget = budget_ > 0 ? budget_ : 1;
    const int64_t rounded = (budget + kLargePage - 1) / kLargePage * kLargePage;
    region_ = ReserveRegion(rounded);
    if (region_ != nullptr) region_bytes_ = rounded;
  }
  if (region_ == nullptr) return nullptr;
  for (FreeList& list : free_lists_) {
    if (list.bytes == bytes && list.head != nullptr) {
      void* block = list.head;
      std::memcpy(&list.head, block, sizeof list.head);
      std::memset(block, 0, static_cast<size_t>(bytes));
      return block;
    }
  }
  if (region_bytes_ - region_cut_ < bytes) return nullptr;
  void* block = region_ + region_cut_;  // never handed out: still zero
  region_cut_ += bytes;
  return block;
}

void* Heap::Allocate(int64_t size) {
  const int64_t bytes = BlockBytes(size);
  void* block = nullptr;
  if (kUseRegion) block = TakeFromRegion(RegionBytes(size));
  while (block == nullptr) {
    block = std::calloc(1, static_cast<size_t>(bytes));
    if (block == nullptr && !ReleaseSpareMemory()) break;
  }
  // The availability test promised this block; the process cannot keep
  // that promise, and going on would corrupt the engine's state.
  if (block == nullptr) OutOfMemory();
  charged_ += Charge(size);
  ++blocks_;
  return block;
}

void Heap::Free(void* block, int64_t size) {
  if (block == nullptr) return;
  charged_ -= Charge(size);
  --blocks_;
  if (!InRegion(block)) {
    std::free(block);
    return;
  }
  const int64_t bytes = RegionBytes(size);
  for (FreeList& list : free_lists_) {
    if (list.bytes == bytes || list.bytes == 0) {
      list.bytes = bytes;
      std::memcpy(block, &list.head, sizeof list.head);
      list.head = block;
      return;
    }
  }
  // No list left for this size: the block stays unused.
}

void Heap::FailAvailabilityTest(int nth, bool from_then_on) {
  if (nth <= 0) {
    fail_at_ = 0;
    fail_from_then_on_ = false;
    return;
  }
  fail_at_ = tests_ + nth;
  fail_from_then_on_ = from_then_on;
}

void Heap::SetLargestBlockLimit(int64_t bytes) { largest_limit_ = bytes; }

namespace {

Heap* current_heap = nullptr;

}  // namespace

Heap& CurrentHeap() {
  if (current_heap != nullptr) return *current_heap;
  static Heap* program_heap = new Heap(Heap::kProgramBudget);
  return *program_heap;
}

void SetHeap(Heap* heap) { current_heap = heap; }

}  // namespace dos
