#include "dos/emm.h"

#include <gtest/gtest.h>

namespace dos {
namespace {

TEST(EmmTest, LinuxHasNoManagerAndEveryCallFails) {
  ExpandedMemoryManager* emm = NoExpandedMemory();
  EXPECT_EQ(CurrentEmm(), emm);
  EXPECT_FALSE(emm->VectorShowsManager());
  EXPECT_FALSE(emm->DeviceFilePresent());
  uint16_t word = 77;
  // Starts nonzero so that the zero expected below proves GetVersion wrote it.
  uint8_t byte = 77;
  EXPECT_NE(emm->GetVersion(&byte), 0);
  EXPECT_EQ(byte, 0);
  EXPECT_NE(emm->GetPageFrame(&word), 0);
  EXPECT_NE(emm->GetUnallocatedPages(&word), 0);
  EXPECT_NE(emm->AllocatePages(1, &word), 0);
  EXPECT_NE(emm->MapPage(0, 0, 0), 0);
  EXPECT_NE(emm->DeallocatePages(0), 0);
  EXPECT_NE(emm->SavePageMap(0), 0);
  EXPECT_NE(emm->RestorePageMap(0), 0);
  EXPECT_EQ(emm->PageFrame(), nullptr);
}

}  // namespace
}  // namespace dos
