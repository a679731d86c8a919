#include "dos/heap.h"

#include <gtest/gtest.h>

namespace dos {
namespace {

TEST(HeapTest, ChargesRoundedSizes) {
  Heap heap(10000);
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
  EXPECT_TRUE(heap.Available(-5));
  heap.SetLargestBlockLimit(100);
  EXPECT_EQ(heap.TotalFree(), 4096);
  EXPECT_EQ(heap.LargestFree(), 100);
  EXPECT_FALSE(heap.Available(101));
}

TEST(HeapTest, ChosenAvailabilityTestFailsOnceOrFromThenOn) {
  Heap heap(4096);
  heap.Available(1);
  heap.FailAvailabilityTest(2);
  EXPECT_TRUE(heap.Available(1));
  EXPECT_FALSE(heap.Available(1));
  EXPECT_TRUE(heap.Available(1));
  heap.FailAvailabilityTest(1, /*from_then_on=*/true);
  EXPECT_FALSE(heap.Available(1));
  EXPECT_FALSE(heap.Available(1));
  EXPECT_EQ(heap.availability_tests(), 6);
  heap.FailAvailabilityTest(0);
  EXPECT_TRUE(heap.Available(1));
}

TEST(HeapTest, ProgramHeapHoldsFourMebibytes) {
  EXPECT_EQ(CurrentHeap().budget(), 4194304);
  Heap mine(100);
  SetHeap(&mine);
  EXPECT_EQ(&CurrentHeap(), &mine);
  SetHeap(nullptr);
  EXPECT_EQ(CurrentHeap().budget(), Heap::kProgramBudget);
}

}  // namespace
}  // namespace dos
