#include "dos/heap.h"

#include <cstdio>
#include <cstdlib>

namespace dos {

Heap::Heap(int64_t budget) : budget_(budget) {}

Heap::~Heap() = default;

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

void* Heap::Allocate(int64_t size) {
  const int64_t bytes = size > 0 ? size : 1;
  void* block = std::calloc(1, static_cast<size_t>(bytes));
  if (block == nullptr) {
    // The availability test promised this block; the process cannot keep
    // that promise, and going on would corrupt the engine's state.
    std::fputs("korlex: out of memory\n", stderr);
    std::abort();
  }
  charged_ += Charge(size);
  ++blocks_;
  return block;
}

void Heap::Free(void* block, int64_t size) {
  if (block == nullptr) return;
  std::free(block);
  charged_ -= Charge(size);
  --blocks_;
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
