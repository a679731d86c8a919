/*
 * Checks first-code-wins and clear-on-read within a single thread.
 */
#include "dos/io_result.h"

#include <gtest/gtest.h>

namespace dos {
namespace {

TEST(IoResultTest, FirstCodeIsKeptAndReadingClearsIt) {
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(IoPending());
  SetIoResult(101);
  SetIoResult(100);
  // IoPending leaves 101 in place for the read below.
  EXPECT_TRUE(IoPending());
  EXPECT_EQ(IoResult(), 101);
  EXPECT_FALSE(IoPending());
  EXPECT_EQ(IoResult(), 0);
}

}  // namespace
}  // namespace dos
