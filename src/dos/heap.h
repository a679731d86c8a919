#ifndef KORLEX_DOS_HEAP_H_
#define KORLEX_DOS_HEAP_H_

#include <cstdint>

namespace dos {

// The heap the engine allocates from: a fixed budget of bytes. Each block is
// charged the fixed size counted for its kind, rounded up to 8 bytes; the
// total free memory is the budget less what is charged, and the largest free
// block equals it unless a test models fragmentation. The engine asks
// Available() before every allocation; an allocation that the test allowed
// never fails.
//
// The blocks are cut, in order, from one region of the budget's size,
// reserved at the first allocation and kept in large pages where the system
// gives them: the page pool alone is some 3,400 blocks (a buffer and its
// node for each of about 1,700 buffers), and a region in small pages would
// take a page fault for every 4 KiB of it at the start of every run. A freed
// block goes on a list of blocks of its size and is handed out again,
// zeroed, for that size. What does not fit in the region (after much
// freeing of blocks of other sizes) comes from calloc. Builds for a memory
// checker (KORLEX_PLAIN_HEAP) take every block from calloc, so that the
// checker sees each one.
class Heap {
 public:
  // The program's heap: 4 MiB.
  static constexpr int64_t kProgramBudget = 4194304;
  static constexpr int64_t Charge(int64_t size) {
    return (size + 7) & ~int64_t{7};
  }

  explicit Heap(int64_t budget);
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  int64_t TotalFree() const;    // budget - charged
  int64_t LargestFree() const;  // TotalFree(), or less when fragmented
  // The availability test: LargestFree() >= size (signed comparison). A test
  // can make a chosen call of it answer false.
  bool Available(int64_t size);
  // Charges Charge(size) bytes and returns zero-filled memory of `size`
  // bytes. Only after Available(size) said yes, and on the main thread:
  // when the system cannot give the memory even after the mappings have
  // been given up, it ends the run through OutOfMemory and does not
  // return.
  void* Allocate(int64_t size);
  // Frees a block of `size` bytes that Allocate returned.
  void Free(void* block, int64_t size);

  int64_t charged() const { return charged_; }
  int64_t budget() const { return budget_; }
  int blocks() const { return blocks_; }

  // Test hooks. The `nth` availability test from now on (1 = the next one)
  // answers false; with `from_then_on` every later one does too. An `nth`
  // of 0 or less takes the hook away.
  void FailAvailabilityTest(int nth, bool from_then_on = false);
  // Availability tests asked so far.
  int availability_tests() const { return tests_; }
  // Models fragmentation: the largest free block is at most `bytes`.
  void SetLargestBlockLimit(int64_t bytes);

 private:
  int64_t budget_;
  int64_t charged_ = 0;
  int blocks_ = 0;
  int tests_ = 0;
  int fail_at_ = 0;
  bool fail_from_then_on_ = false;
  int64_t largest_limit_ = -1;

  // Blocks cut from the region: freed ones by size, each holding the next.
  struct FreeList {
    int64_t bytes = 0;
    void* head = nullptr;
  };
  static constexpr int kFreeLists = 8;
  // The block of `bytes` (a multiple of 8) from the region: a freed one of
  // that size, zeroed, or the next one cut; nullptr when neither is left.
  void* TakeFromRegion(int64_t bytes);
  bool InRegion(const void* block) const;
  uint8_t* region_ = nullptr;  // reserved at the first allocation
  int64_t region_bytes_ = 0;
  int64_t region_cut_ = 0;  // bytes cut from its start so far
  bool region_tried_ = false;
  FreeList free_lists_[kFreeLists];
};

// The heap the engine uses: the program's 4 MiB heap unless a test set one.
Heap& CurrentHeap();
void SetHeap(Heap* heap);

}  // namespace dos

#endif  // KORLEX_DOS_HEAP_H_
