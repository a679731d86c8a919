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

TEST(CountedStringTest, AssignCountedTakesTheStoredTextCutToTheCapacity) {
  struct Case {
    const char* stored;  // length byte, then the room of 4
    std::string expected;
  } cases[] = {
      {"\x03"
       "abcX",
       "abc"},  // a byte past the length is not part of it
      {"\x04"
       "abcd",
       "abcd"},
      {"\x00"
       "abcd",
       ""},
      {"\xff"
       "abcd",
       "abcd"},  // a length past the capacity is cut
  };
  for (const Case& c : cases) {
    CountedString<4> s("zzzz");
    s.AssignCounted(c.stored);
    EXPECT_EQ(s.str(), c.expected);
  }
}

}  // namespace
}  // namespace korlex
