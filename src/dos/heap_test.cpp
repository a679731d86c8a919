/*
 * Checks the heap's accounting, its availability test with the hooks that make it fail, the
 * zeroing of reused blocks, and the switch of the current heap. Most tests build a Heap of their
 * own, so charges and counters start at zero and the expected numbers can be worked out by hand.
 */
#include "dos/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dos {
namespace {

TEST(HeapTest, ChargesRoundedSizes) {
  Heap heap(10000);
  // 2436 + 7 = 2443, and clearing the low three bits gives 2440.
  EXPECT_EQ(Heap::Charge(2436), 2440);
  EXPECT_EQ(Heap::Charge(32), 32);
  EXPECT_EQ(Heap::Charge(1), 8);
  EXPECT_EQ(Heap::Charge(0), 0);
  ASSERT_TRUE(heap.Available(2436));
  void* page = heap.Allocate(2436);
  void* node = heap.Allocate(30);
  EXPECT_EQ(heap.charged(), 2440 + 32);
  EXPECT_EQ(heap.TotalFree(), 10000 - 2472);
  EXPECT_EQ(heap.LargestFree(), heap.TotalFree());
  EXPECT_EQ(heap.blocks(), 2);
  const unsigned char* bytes = static_cast<unsigned char*>(page);
  for (int i = 0; i < 2436; ++i) ASSERT_EQ(bytes[i], 0);
  heap.Free(page, 2436);
  heap.Free(node, 30);
  EXPECT_EQ(heap.charged(), 0);
  EXPECT_EQ(heap.blocks(), 0);
}

TEST(HeapTest, AvailabilityIsTheLargestFreeBlock) {
  Heap heap(4096);
  EXPECT_TRUE(heap.Available(4096));
  EXPECT_FALSE(heap.Available(4097));
  // The comparison is signed, so a negative size passes; as unsigned it would be huge and fail.
  EXPECT_TRUE(heap.Available(-5));
  heap.SetLargestBlockLimit(100);
  EXPECT_EQ(heap.TotalFree(), 4096);
  EXPECT_EQ(heap.LargestFree(), 100);
  EXPECT_FALSE(heap.Available(101));
}

TEST(HeapTest, ChosenAvailabilityTestFailsOnceOrFromThenOn) {
  Heap heap(4096);
  heap.Available(1);
  // One test was asked above, so the hook aims at number 1 + 2 = 3: number 2 passes, 3 fails, 4
  // passes.
  heap.FailAvailabilityTest(2);
  EXPECT_TRUE(heap.Available(1));
  EXPECT_FALSE(heap.Available(1));
  EXPECT_TRUE(heap.Available(1));
  // Four tests are counted by now, so 5 and all later ones fail until the hook is taken away.
  heap.FailAvailabilityTest(1, /*from_then_on=*/true);
  EXPECT_FALSE(heap.Available(1));
  EXPECT_FALSE(heap.Available(1));
  EXPECT_EQ(heap.availability_tests(), 6);
  heap.FailAvailabilityTest(0);
  EXPECT_TRUE(heap.Available(1));
}

bool AllZero(const void* block, int64_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  for (int64_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Blocks are used, freed and asked for again in sizes that outnumber the
// lists of freed blocks, and past the room the budget gives: every block
// comes zero-filled and keeps its bytes while it is held.
TEST(HeapTest, BlocksComeZeroedWhenFreedAndAskedForAgain) {
  Heap heap(Heap::kProgramBudget);
  std::vector<std::pair<void*, int64_t>> held;
  for (int round = 0; round < 3; ++round) {
    for (int64_t size : {2436, 30, 1, 0, 77, 160, 4000, 9, 15, 500, 2436}) {
      void* block = heap.Allocate(size);
      ASSERT_TRUE(AllZero(block, size > 0 ? size : 1)) << size;
      std::memset(block, 0xA5, static_cast<size_t>(size > 0 ? size : 1));
      held.emplace_back(block, size);
    }
    // Every other block goes back; the rest are kept to the end.
    for (size_t i = held.size() - 11; i < held.size(); i += 2) {
      // The block still holds 0xA5 bytes, so a later round that gets it from a free list sees
      // zeros only if the heap clears it. Sizes 9 and 15 both round to 16 and share a list.
      heap.Free(held[i].first, held[i].second);
      held[i].first = nullptr;
    }
  }
  // More than the budget's room, in blocks of 1 MiB.
  for (int i = 0; i < 6; ++i) {
    // Allocate does not check the budget itself. The small blocks already take part of the 4 MiB
    // region, so at most three of these fit there and the others come from calloc.
    void* block = heap.Allocate(1 << 20);
    ASSERT_TRUE(AllZero(block, 1 << 20));
    std::memset(block, 0x5A, 1 << 20);
    held.emplace_back(block, 1 << 20);
  }
  for (auto& [block, size] : held) {
    if (block == nullptr) continue;
    const unsigned char mark = size == (1 << 20) ? 0x5A : 0xA5;
    const unsigned char* bytes = static_cast<unsigned char*>(block);
    for (int64_t i = 0; i < (size > 0 ? size : 1); ++i) {
      ASSERT_EQ(bytes[i], mark) << size;
    }
    heap.Free(block, size);
  }
  EXPECT_EQ(heap.charged(), 0);
  EXPECT_EQ(heap.blocks(), 0);
}

TEST(HeapTest, ProgramHeapHoldsFourMebibytes) {
  EXPECT_EQ(CurrentHeap().budget(), 4194304);
  Heap mine(100);
  SetHeap(&mine);
  EXPECT_EQ(&CurrentHeap(), &mine);
  // SetHeap keeps just the pointer, so it must be reset before the local heap goes out of scope.
  SetHeap(nullptr);
  EXPECT_EQ(CurrentHeap().budget(), Heap::kProgramBudget);
}

}  // namespace
}  // namespace dos
