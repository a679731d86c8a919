/*
 * Checks the pure line builders of the listing layout by comparing their results with whole
 * expected lines, given as CP437 bytes. Nothing here opens a listing file or writes to the screen.
 * The entry tests take a fixed entry and fixed options, change the fields of interest and compare
 * the result with a front part built separately by hand. Where a column depends on one number, its
 * values are swept in bulk and checked against the slower general text helpers.
 */
#include "listing/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "dates/dates.h"
#include "text/counted_string.h"
#include "text/text_ops.h"

namespace korlex::listing {
namespace {

constexpr char kV = '\xBA';  // the double vertical frame character

// Fixing the date text keeps the header test independent of the day it runs. The other fields keep
// their defaults, so entries use the day-month-year format and take one line unless a test changes
// that.
ListingOptions Options() {
  ListingOptions options;
  options.today_as_text = "15-3 -2024";
  return options;
}

// The upload day and download count set here are the ones Front() spells out as "01-01-00" and "[7
// ]"; change both together.
FileEntry Entry(std::string name, int32_t size, std::string description) {
  FileEntry entry;
  entry.file_name = name;
  entry.file_size = size;
  entry.upload_date = 0;  // 1 January 1900
  entry.downloads = 7;
  entry.description = description;
  return entry;
}

TEST(FrameLines, AreSeventyNineCharactersOfTheirCharacters) {
  EXPECT_EQ(TopBorder(), "\xC9" + std::string(77, '\xCD') + "\xBB");
  EXPECT_EQ(Separator(), "\xCC" + std::string(77, '\xCD') + "\xB9");
  EXPECT_EQ(BottomBorder(), "\xC8" + std::string(77, '\xCD') + "\xBC");
  EXPECT_EQ(ThinRule(), "\xBA" + std::string(77, '\xC4') + "\xBA");
}

TEST(ProgramBlock, FourFramedLinesTheSecondTheThinRule) {
  std::vector<std::string> lines = ProgramBlockLines();
  ASSERT_EQ(lines.size(), 4u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.size(), 79u) << line;
    EXPECT_EQ(line.front(), kV);
    EXPECT_EQ(line.back(), kV);
  }
  EXPECT_EQ(lines[1], ThinRule());
  EXPECT_NE(lines[0].find("KORLEX 2.0"), std::string::npos);
}

TEST(ListingHeader, WithoutFiltersTheDateLineMeetsTheBottomBorder) {
  std::vector<std::string> lines = ListingHeaderLines(Options());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], TopBorder());
  EXPECT_EQ(lines[3], ThinRule());
  EXPECT_EQ(lines[6], Separator());
  // The inside adds up to 77: 18 characters of label with its blanks, 10 of date text and 49
  // blanks.
  EXPECT_EQ(lines[7], std::string(1, kV) + " Date of listing: 15-3 -2024" +
                          std::string(49, ' ') + kV);
  EXPECT_EQ(lines[8], BottomBorder());
  EXPECT_EQ(lines[9], "");
}

// Slots are filled out of order and with gaps, so the test shows that empty slots take no line and
// that the order follows the index. Two shown slots raise the line count from 10 to 12.
TEST(ListingHeader, ShowsTheFilledSlotsOneToFiveInOrder) {
  ListingOptions options = Options();
  options.filter_descriptions[4] = "Files downloaded >= 5 times";  // slot 5
  options.filter_descriptions[0] = "All files protected by a password ";
  options.filter_descriptions[5] = "slot six is never shown";
  std::vector<std::string> lines = ListingHeaderLines(options);
  ASSERT_EQ(lines.size(), 12u);
  // The text is padded to 60 characters (34 + 26 here, 27 + 33 for the next line), and 11 more
  // blanks follow. With the 6 of "    - " that fills the 77 inside the frame.
  EXPECT_EQ(lines[8], std::string(1, kV) + "    - " +
                          "All files protected by a password " +
                          std::string(26, ' ') + std::string(11, ' ') + kV);
  EXPECT_EQ(lines[9], std::string(1, kV) + "    - " +
                          "Files downloaded >= 5 times" + std::string(33, ' ') +
                          std::string(11, ' ') + kV);
  EXPECT_EQ(lines[8].size(), 79u);
  EXPECT_EQ(lines[10], BottomBorder());
}

TEST(AreaHeader, TitleLineIsFramedAndShaded) {
  std::vector<std::string> lines =
      AreaHeaderLines("7  ", "Utilities" + std::string(21, ' '));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], TopBorder());
  EXPECT_EQ(lines[2],
            "\xBA \xB0\xB0\xB1\xB1\xB2\xB2 AREA NO : 7        Area Name: "
            "Utilities                       \xB2\xB2\xB1\xB1\xB0\xB0 \xBA");
  EXPECT_EQ(lines[2].size(), 79u);
  EXPECT_EQ(lines[3], BottomBorder());
  EXPECT_EQ(lines[4], "");
}

// The lines FormatEntryAt makes for `entry`.
struct EntryLines {
  CountedString<80> line1;
  CountedString<80> line2;  // empty when the entry takes one line
};
// Goes through the returned lengths because FormatEntryAt may write beyond a line's end; bytes
// past the length are not part of the line. Both buffers need the full kEntryLineRoom even when
// the text is short.
EntryLines FormatEntry(const FileEntry& entry, const ListingOptions& options) {
  char line1[kEntryLineRoom];
  char line2[kEntryLineRoom];
  const EntryLengths lengths = FormatEntryAt(entry, options, line1, line2);
  EntryLines lines;
  lines.line1 = std::string_view(line1, lengths.line1);
  lines.line2 = std::string_view(line2, lengths.line2);
  return lines;
}

// The front part for Entry(...) with upload day 0 and 7 downloads.
std::string Front(std::string name12, std::string size7) {
  // Adds up to the 36 characters of kEntryFrontWidth: name at offset 0, size at 13, date at 21 and
  // the bracketed downloads at 30. Callers pass the first two texts already padded.
  return name12 + " " + size7 + " 01-01-00 [7  ] ";
}

TEST(FormatEntry, FrontPartPadsTrimsAndCutsItsColumns) {
  struct Case {
    std::string name;
    int32_t size;
    std::string front;
  };
  // The cases cover a short name, a name with trailing blanks, columns exactly full, and a size of
  // eight digits, which keeps its leading digits: 12345678 shows as 1234567.
  const Case cases[] = {
      {"A.ZIP", 1, Front("A.ZIP       ", "1      ")},
      {"B.ZIP   ", 22, Front("B.ZIP       ", "22     ")},
      {"TWELVECHARSX", 1234567, Front("TWELVECHARSX", "1234567")},
      {"BIG.ARJ", 12345678, Front("BIG.ARJ     ", "1234567")},
      {"NEG.LZH", -5, Front("NEG.LZH     ", "-5     ")},
  };
  for (const Case& c : cases) {
    EntryLines lines = FormatEntry(Entry(c.name, c.size, ""), Options());
    EXPECT_EQ(lines.line1.str(), c.front) << c.name;
    EXPECT_TRUE(lines.line2.empty());
  }
}

TEST(FormatEntry, DownloadsKeepTheirFirstThreeDigitsAndDatesTheirFormat) {
  FileEntry entry = Entry("X", 1, "d");
  entry.downloads = 1000;
  entry.upload_date = 45364;  // 15 March 2024
  ListingOptions options = Options();
  options.date_format = DateFormat::kMonthDayYear;
  EXPECT_EQ(FormatEntry(entry, options).line1.str(),
            "X            1       03-15-24 [100] d");
}

// The size column as the front part shows it: the decimal text padded to
// seven characters or cut to them.
std::string SizeColumn(int32_t size) {
  FileEntry entry = Entry("S", size, "");
  char line1[kEntryLineRoom];
  char line2[kEntryLineRoom];
  FormatEntryAt(entry, Options(), line1, line2);
  // The size column starts after the 12 name characters and one blank.
  return std::string(line1 + 13, 7);
}
std::string ExpectedColumn(int64_t value, int width) {
  return PadTo(NumberText(value).view(), width).str();
}

TEST(FormatEntry, EverySizeShowsItsFirstSevenCharacters) {
  // Runs through every value of one to five digits and part of the six-digit ones.
  for (int32_t size = 0; size < 200000; ++size) {
    ASSERT_EQ(SizeColumn(size), ExpectedColumn(size, 7)) << size;
  }
  // Each number of digits, at its ends and round its powers of ten.
  for (int64_t power = 10; power <= 1000000000; power *= 10) {
    for (int64_t delta = -2; delta <= 2; ++delta) {
      const int32_t size = static_cast<int32_t>(power + delta);
      ASSERT_EQ(SizeColumn(size), ExpectedColumn(size, 7)) << size;
      ASSERT_EQ(SizeColumn(-size), ExpectedColumn(-size, 7)) << -size;
    }
  }
  // INT32_MIN has no positive counterpart in int32_t, so it is tested directly; its column reads
  // "-214748", the sign taking one of the seven places.
  for (int32_t size : {INT32_MIN, INT32_MIN + 1, -1, INT32_MAX, 99999999,
                       100000000, 9999999, 10000000, 12345678, 87654321}) {
    ASSERT_EQ(SizeColumn(size), ExpectedColumn(size, 7)) << size;
  }
  // The fixed seed makes a failing size come up again on the next run.
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) {
    const int32_t size = static_cast<int32_t>(random());
    ASSERT_EQ(SizeColumn(size), ExpectedColumn(size, 7)) << size;
  }
}

TEST(FormatEntry, EveryDownloadCountShowsItsFirstThreeDigits) {
  // The counter is an int because a uint16_t would wrap to 0 after 65535 and the loop would not
  // end.
  for (int downloads = 0; downloads <= 65535; ++downloads) {
    FileEntry entry = Entry("D", 1, "");
    entry.downloads = static_cast<uint16_t>(downloads);
    char line1[kEntryLineRoom];
    char line2[kEntryLineRoom];
    FormatEntryAt(entry, Options(), line1, line2);
    ASSERT_EQ(std::string(line1 + 30, 6),
              "[" + ExpectedColumn(downloads, 3) + "] ")
        << downloads;
  }
}

TEST(FormatEntry, TwoLinesBreakAfterTheLastBlankWithinTheColumn) {
  // A blank at every place of every description length that takes two
  // lines, and none at all; the rest of the description is the second line.
  for (size_t length = 44; length <= 64; ++length) {
    // The last round, with blank equal to length, leaves the description without a blank.
    for (size_t blank = 0; blank <= length; ++blank) {
      std::string description(length, 'q');
      for (size_t i = 0; i < length; ++i) {
        // Cycling letters make a lost, doubled or shifted character show up in the comparison.
        description[i] = static_cast<char>('a' + i % 26);
      }
      if (blank < length) description[blank] = ' ';
      // A second blank checks that the later one wins while it is inside the column. Blanks at 30
      // and 37 give w = 38; with blanks at 40 and 47 the second lies outside, so w = 41.
      if (blank + 7 < length) description[blank + 7] = ' ';
      // Works out the break independently: w counts the characters kept on the first line, the
      // blank included. It stays 0 when the column holds no blank, and the whole description then
      // moves to the second line.
      size_t w = 0;
      for (size_t i = 43; i >= 1; --i) {
        if (description[i - 1] == ' ') {
          w = i;
          break;
        }
      }
      ListingOptions options = Options();
      options.lines2 = true;
      EntryLines lines = FormatEntry(Entry("L.ZIP", 10, description), options);
      const std::string front = Front("L.ZIP       ", "10     ");
      EXPECT_EQ(lines.line1.str(), front + description.substr(0, w))
          << length << " " << blank;
      EXPECT_EQ(lines.line2.str(),
                (std::string(36, ' ') + description.substr(w)).substr(0, 80))
          << length << " " << blank;
    }
  }
}

TEST(UploadDateText, IsTheDateTextOfEveryUploadDayInBothFormats) {
  for (DateFormat format :
       {DateFormat::kDayMonthYear, DateFormat::kMonthDayYear}) {
    for (int day = 0; day <= 65535; ++day) {
      // Exactly eight bytes, with no room for a terminator, so the text is read back below by its
      // length.
      char text[8];
      UploadDateText(static_cast<uint16_t>(day), format, text);
      const CountedString<8> expected =
          DateTextFromDayNumber(day + kUploadDayBase, format);
      ASSERT_EQ(std::string(text, 8), expected.str()) << "day " << day;
    }
  }
}

TEST(FormatEntry, LineFormats) {
  const std::string d60 =
      "Sixty characters of description, with blanks here and there!";
  ASSERT_EQ(d60.size(), 60u);
  const std::string d43(43, 'x');
  const std::string solid(64, 'y');
  const std::string front = Front("F.ZIP       ", "10     ");
  struct Case {
    bool lines2;
    std::string description;
    std::string line1;
    std::string line2;
  };
  // In the split case "with " ends at character 38 and "blanks" would run to 44, so the word moves
  // on whole. The 43-character case has no blank yet stays on one line, since breaking applies
  // only to longer descriptions.
  const Case cases[] = {
      {false, d60, front + d60.substr(0, 43), ""},
      // Split after the last blank within the first 43 characters.
      {true, d60, front + "Sixty characters of description, with ",
       std::string(36, ' ') + "blanks here and there!"},
      {true, d43, front + d43, ""},
      {false, d43 + "z", front + d43, ""},
      // No blank: the first line ends in "] ", the second takes the whole
      // description, cut to 44 characters by the 80 of the line.
      {true, solid, front, std::string(36, ' ') + std::string(44, 'y')},
  };
  for (const Case& c : cases) {
    ListingOptions options = Options();
    options.lines2 = c.lines2;
    EntryLines lines = FormatEntry(Entry("F.ZIP", 10, c.description), options);
    EXPECT_EQ(lines.line1.str(), c.line1) << c.description;
    EXPECT_EQ(lines.line2.str(), c.line2) << c.description;
    // The widest first line is 36 characters of front part plus 43 of description.
    EXPECT_LE(lines.line1.length(), 79);
  }
}

// The 60-character description would need a second line under lines2, so the empty line2 shows
// that the password replaces it instead of joining it.
TEST(FormatEntry, ProtectedShowsThePasswordInBothFormats) {
  FileEntry entry = Entry("P.ZIP", 3, std::string(60, 'd'));
  entry.file_password = "Secret";
  for (bool lines2 : {false, true}) {
    ListingOptions options = Options();
    options.protected_only = true;
    options.lines2 = lines2;
    EntryLines lines = FormatEntry(entry, options);
    EXPECT_EQ(lines.line1.str(), Front("P.ZIP       ", "3      ") + "Secret");
    EXPECT_TRUE(lines.line2.empty());
  }
}

// Once a number outgrows its width, the text behind it moves right: the 12-digit byte count
// exceeds its 11 places and runs straight into "Bytes.".
TEST(SummaryLine, PadsButNeverCuts) {
  EXPECT_EQ(SummaryLine(7, 3, 1234),
            "Area 7  contains 3     files   1234       Bytes.");
  EXPECT_EQ(SummaryLine(123, 123456, 123456789012),
            "Area 123 contains 123456 files   123456789012Bytes.");
  EXPECT_EQ(SummaryLine(65535, 2147483647, 9223372036854775807),
            "Area 65535 contains 2147483647 files   "
            "9223372036854775807Bytes.");
  EXPECT_EQ(SummaryLine(1, 1, -5),
            "Area 1  contains 1     files   -5         Bytes.");
}

TEST(TotalsLine, ShowsTheWholeNumbers) {
  EXPECT_EQ(TotalsLine(0, 0), "Total Selected Files: 0        Bytes: 0");
  // 6442450944 does not fit in 32 bits, so a narrowed byte total would fail here.
  EXPECT_EQ(TotalsLine(3000000, 6442450944),
            "Total Selected Files: 3000000        Bytes: 6442450944");
}

}  // namespace
}  // namespace korlex::listing
