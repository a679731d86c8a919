#include "driver/screen_text.h"

#include "gtest/gtest.h"

namespace korlex {
namespace {

TEST(TypedTextForScreenTest, ControlsBecomeGlyphsOtherBytesStay) {
  // ESC shows as its CP437 arrow, DEL as the house.
  EXPECT_EQ(TypedTextForScreen("/X\x1b[2J"), "/X\xE2\x86\x90[2J");
  EXPECT_EQ(TypedTextForScreen("\x7f\x01"), "\xE2\x8C\x82\xE2\x98\xBA");
  // UTF-8 as typed passes unchanged, so does text that is not UTF-8.
  EXPECT_EQ(TypedTextForScreen("/Q\xC3\xA4\xE2\x82\xAC"),
            "/Q\xC3\xA4\xE2\x82\xAC");
  EXPECT_EQ(TypedTextForScreen("/Q\xFF\x84"), "/Q\xFF\x84");
  // The C1 controls in UTF-8 form could start a terminal sequence.
  EXPECT_EQ(TypedTextForScreen("\xC2\x9B"
                               "2J"),
            "\xEF\xBF\xBD"
            "2J");
}

}  // namespace
}  // namespace korlex
