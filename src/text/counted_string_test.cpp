#include "text/counted_string.h"

#include <string>

#include "gtest/gtest.h"

namespace korlex {
namespace {

TEST(CountedStringTest, EveryAssignmentCutsToTheCapacity) {
  CountedString<4> s("ABCDEFG");
  EXPECT_EQ(s.str(), "ABCD");
  s = "xy";
  EXPECT_EQ(s.length(), 2);
  s.Append("12345");
  EXPECT_EQ(s.str(), "xy12");
  CountedString<2> t(s);
  EXPECT_EQ(t.str(), "xy");
  EXPECT_EQ(s.at(3), '1');
  CountedString<255> big(std::string(400, 'z'));
  EXPECT_EQ(big.length(), 255);
  s.Clear();
  EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace korlex
