/*
 * Checks the date conversions, the two text parsers and the entry generator through their public
 * functions, without touching any file. Dates are tried at both ends of the 16-bit range and then
 * sent through both conversions. The parser tests feed text held in the code and compare either
 * the parsed fields or the start of the error message. The generator is run twice with one seed
 * and once with another, to show that the seed decides the result and that the fields stay within
 * their limits.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/mkboard/board.h"

namespace mkboard {
namespace {

TEST(Dates, UploadDayRange) {
  EXPECT_EQ(UploadDayFromDate(1900, 1, 1), 0);
  EXPECT_EQ(UploadDayFromDate(1900, 3, 1), 59);  // 1900 has no 29 February
  // The largest 16-bit value; the next day, checked below, has no representation.
  EXPECT_EQ(UploadDayFromDate(2079, 6, 6), 65535);
  EXPECT_EQ(UploadDayFromDate(2000, 2, 29), 36583);
  EXPECT_EQ(UploadDayFromDate(2079, 6, 7), std::nullopt);
  EXPECT_EQ(UploadDayFromDate(1899, 12, 31), std::nullopt);
  EXPECT_EQ(UploadDayFromDate(1900, 2, 29), std::nullopt);
  EXPECT_EQ(UploadDayFromDate(1999, 13, 1), std::nullopt);
  EXPECT_EQ(UploadDayFromDate(1999, 4, 31), std::nullopt);
  // Round trip through both functions. Day 59 is 1900-03-01, just past the February where a wrong
  // leap year would show.
  for (int day : {0, 59, 60, 36583, 45000, 65535}) {
    const std::string text = DateFromUploadDay(static_cast<uint16_t>(day));
    EXPECT_EQ(UploadDayFromDate(std::stoi(text.substr(0, 4)),
                                std::stoi(text.substr(5, 2)),
                                std::stoi(text.substr(8, 2))),
              day)
        << text;
  }
  EXPECT_EQ(DateFromUploadDay(36583), "2000-02-29");
}

TEST(Tsv, ParsesEntriesCommentsAndShortLines) {
  std::vector<Entry> entries;
  // The sample mixes a comment, a blank line, a carriage return, an empty password, an empty last
  // field, and a five-field line with no newline at its end.
  const std::string text =
      "# area\tname\tsize\tdate\tdownloads\tpassword\tdescription\n"
      "\n"
      "3\tPKZ204G.EXE\t202574\t1993-02-01\t812\t\tThe archiver\r\n"
      "12\tSECRET.ZIP\t0\t2026-12-31\t0\tSYSOP\t\n"
      "1\tA\t5\t1985-01-01\t65535";
  ASSERT_EQ(ParseEntries(text, &entries), "");
  // This must stop the test on a wrong count, because the lines below index the entries directly.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].area, 3);
  EXPECT_EQ(entries[0].name, "PKZ204G.EXE");
  EXPECT_EQ(entries[0].size, 202574);
  EXPECT_EQ(entries[0].upload_day, *UploadDayFromDate(1993, 2, 1));
  EXPECT_EQ(entries[0].downloads, 812);
  EXPECT_EQ(entries[0].password, "");
  EXPECT_EQ(entries[0].description, "The archiver");
  EXPECT_EQ(entries[1].password, "SYSOP");
  EXPECT_EQ(entries[1].description, "");
  EXPECT_EQ(entries[2].downloads, 65535);
}

TEST(Tsv, ErrorsNameTheLine) {
  // Several cases lie one step past a limit: area 65536, size 2147483648, a 13-character name, a
  // 15-character password and a 65-character description.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"1\tA.ZIP\t5\t1990-01-01", "line 2: 4 fields, expected 5 to 7"},
      {"1\tA\t5\t1990-01-01\t0\t\td\textra", "line 2: 8 fields"},
      {"x\tA.ZIP\t5\t1990-01-01\t0", "line 2: bad area number \"x\""},
      {"65536\tA.ZIP\t5\t1990-01-01\t0", "line 2: bad area number"},
      {"1\t\t5\t1990-01-01\t0", "line 2: empty file name"},
      {"1\tABCDEFGHI.ZIP\t5\t1990-01-01\t0",
       "line 2: file name \"ABCDEFGHI.ZIP\""},
      {"1\tA\t-5\t1990-01-01\t0", "line 2: bad file size \"-5\""},
      {"1\tA\t2147483648\t1990-01-01\t0", "line 2: bad file size"},
      {"1\tA\t5\t1999-13-01\t0", "line 2: bad upload date \"1999-13-01\""},
      {"1\tA\t5\t1899-12-31\t0", "line 2: bad upload date"},
      {"1\tA\t5\t1990-1-1\t0", "line 2: bad upload date"},
      {"1\tA\t5\t1990-01-01\t65536", "line 2: bad download count"},
      {"1\tA\t5\t1990-01-01\t0\tFIFTEENCHARSXXX", "line 2: password longer"},
      {"1\tA\t5\t1990-01-01\t0\t\t"
       "12345678901234567890123456789012345678901234567890123456789012345",
       "line 2: description longer than 64"},
  };
  for (const auto& c : cases) {
    std::vector<Entry> entries;
    const std::string error =
        ParseEntries(std::string("# header\n") + c.line + "\n", &entries);
    // Searching backward from position 0 can only match at the start, so this is a prefix test and
    // the table may hold shortened messages.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.line << " -> " << error;
  }
}

TEST(Areas, OneNamePerLine) {
  // The blank line in the middle survives as an empty name, while the final newline adds nothing.
  EXPECT_EQ(ParseAreaNames("Archivers\r\n\nGames\n"),
            (std::vector<std::string>{"Archivers", "", "Games"}));
  EXPECT_TRUE(ParseAreaNames("").empty());
  EXPECT_EQ(ParseAreaNames("Last"), std::vector<std::string>{"Last"});
}

TEST(Generator, DeterministicAndWithinTheFields) {
  std::vector<std::string> areas, areas2;
  const auto a = GenerateEntries(20000, 42, &areas);
  const auto b = GenerateEntries(20000, 42, &areas2);
  EXPECT_EQ(areas, areas2);
  EXPECT_GE(areas.size(), 150u);
  EXPECT_LE(areas.size(), 255u);
  ASSERT_EQ(a.size(), b.size());
  // Areas are numbered from 1, so slot 0 stays unused and is left out of the minimum and maximum
  // below.
  std::vector<int> per_area(areas.size() + 1, 0);
  // One flag for each description length from 0 to 64; the count of 65 further down demands that
  // every length occurs.
  std::vector<bool> lengths(65, false);
  int passwords = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].description, b[i].description);
    EXPECT_EQ(a[i].upload_day, b[i].upload_day);
    ASSERT_GE(a[i].area, 1);
    // The limits on area and description length are assertions because both values index the
    // vectors below.
    ASSERT_LE(a[i].area, areas.size());
    ASSERT_LE(a[i].name.size(), 12u);
    ASSERT_NE(a[i].name.find('.'), std::string::npos);
    ASSERT_LE(a[i].description.size(), 64u);
    ASSERT_LE(a[i].password.size(), 14u);
    ASSERT_GE(a[i].size, 0);
    ASSERT_GE(a[i].upload_day, *UploadDayFromDate(1985, 1, 1));
    ASSERT_LE(a[i].upload_day, *UploadDayFromDate(2026, 12, 31));
    ++per_area[a[i].area];
    lengths[a[i].description.size()] = true;
    passwords += a[i].password.empty() ? 0 : 1;
  }
  EXPECT_EQ(std::count(lengths.begin(), lengths.end(), true), 65);
  EXPECT_GT(passwords, 0);
  // Some entries must have a password, but fewer than a tenth of the 20000 requested.
  EXPECT_LT(passwords, 2000);
  const auto [lo, hi] =
      std::minmax_element(per_area.begin() + 1, per_area.end());
  // Taking at least 1 for the smallest area keeps the test meaningful when an area is empty: the
  // largest must then exceed 10.
  EXPECT_GT(*hi, 10 * std::max(*lo, 1));  // uneven sizes
  const auto other = GenerateEntries(20000, 43, nullptr);
  int same = 0;
  for (size_t i = 0; i < a.size(); ++i) same += a[i].name == other[i].name;
  EXPECT_LT(same, 1000);  // another seed, another board
}

}  // namespace
}  // namespace mkboard
