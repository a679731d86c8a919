/*
 * Checks the text helpers against literal results, with the weight on their edges: widths outside
 * 0 to 255, empty and all-blank text, the extreme integers, and bytes that must pass unchanged.
 * Number formatting is also compared with std::to_string over a sweep of values. Each test stands
 * alone and compares whole strings, so a wrong length fails as well as a wrong character.
 */
#include "text/text_ops.h"

#include <cstdint>
#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace korlex {
namespace {

TEST(PadToTest, PadsCutsAndAlwaysHasTheWidth) {
  // Width -5 acts as 0 and width 400 as 255, so "a" gains 254 blanks.
  struct Case {
    std::string text;
    int width;
    std::string want;
  } cases[] = {
      {"7", 3, "7  "},
      {"1234", 3, "123"},
      {"", 4, "    "},
      {"abc", 3, "abc"},
      {"abc", 0, ""},
      {"abc", -5, ""},
      {"x ", 1, "x"},
      {std::string(300, 'q'), 255, std::string(255, 'q')},
      {"a", 400, "a" + std::string(254, ' ')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PadTo(c.text, c.width).str(), c.want)
        << "text \"" << c.text << "\" width " << c.width;
  }
}

TEST(TrimRightTest, RemovesOnlyTrailingBlanks) {
  EXPECT_EQ(TrimRight("NAME.ZIP    ").str(), "NAME.ZIP");
  EXPECT_EQ(TrimRight("  lead kept  ").str(), "  lead kept");
  EXPECT_EQ(TrimRight("    ").str(), "");
  EXPECT_EQ(TrimRight("").str(), "");
  // Tabs, NULs and other bytes are not blanks.
  EXPECT_EQ(TrimRight(std::string("a\t\0 ", 4)).str(), std::string("a\t\0", 3));
}

TEST(NumberTextTest, DecimalWithSignAndNoFill) {
  struct Case {
    int64_t value;
    const char* want;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-5, "-5"},
      {9903, "9903"},
      {-10060, "-10060"},
      {65535, "65535"},
      {12345678, "12345678"},
      {std::numeric_limits<int32_t>::max(), "2147483647"},
      {std::numeric_limits<int32_t>::min(), "-2147483648"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value).str(), c.want);
}

// The counter is 64-bit because the last step goes past the 32-bit maximum, where a 32-bit counter
// would overflow before the loop could end.
TEST(NumberTextTest, MatchesTheStandardLibraryAcrossThe32BitRange) {
  // A sweep with a large odd step touches every digit count and sign.
  for (int64_t v = std::numeric_limits<int32_t>::min();
       v <= std::numeric_limits<int32_t>::max(); v += 7919 * 1009) {
    // ASSERT ends the test at the first mismatch, so one fault does not report hundreds of values.
    ASSERT_EQ(NumberText(v).str(), std::to_string(v));
  }
}

TEST(UpperCaseTextTest, AsciiAndTheThreeUmlauts) {
  EXPECT_EQ(UpperCaseText("secret-Pw9z").str(), "SECRET-PW9Z");
  EXPECT_EQ(UpperCaseText("\x84\x94\x81").str(), "\x8E\x99\x9A");
  // Every other byte stays: the upper-case umlauts, other CP437 letters,
  // control bytes, and the bytes next to a-z.
  std::string others;
  // The counter is an int: an unsigned char would wrap from 255 to 0 and never reach 256.
  for (int b = 0; b < 256; ++b) {
    if ((b >= 'a' && b <= 'z') || b == 0x84 || b == 0x94 || b == 0x81) continue;
    others.push_back(static_cast<char>(b));
  }
  // Leaving out 26 letters and 3 umlauts keeps 227 bytes, checked as 200 and 27, so neither part
  // comes near the cut at 255.
  EXPECT_EQ(UpperCaseText(others.substr(0, 200)).str(), others.substr(0, 200));
  EXPECT_EQ(UpperCaseText(others.substr(200)).str(), others.substr(200));
}

}  // namespace
}  // namespace korlex
