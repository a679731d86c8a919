/*
 * Tests the date conversions in two ways: against a calendar that is counted day by day without
 * the formulas, and against fixed numbers and texts for the edges. The tests for today set
 * SOURCE_DATE_EPOCH and clear the remembered date, so they do not depend on the day they run.
 */
#include "dates/dates.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dos/clock.h"
#include "gtest/gtest.h"

namespace korlex {
namespace {

std::string Text(DayNumber n, DateFormat f = DateFormat::kDayMonthYear) {
  return DateTextFromDayNumber(n, f).str();
}

bool IsLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Takes months from 1 to 12. February has 28 days in 1900 and 29 in 2000.
int DaysInMonth(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Walks the proleptic Gregorian calendar one day at a time from 1 January of
// year 1 (Julian day 1721426) to 31 December 9999 and checks both directions
// of the conversion against the running count.
TEST(DatesTest, EveryDayOfYears1To9999MatchesACountedCalendar) {
  // Goes up by one with each day of the innermost loop and does not use the code under test.
  DayNumber count = 1721426;
  int mismatches = 0;
  for (int year = 1; year <= 9999; ++year) {
    if (year == 1900) {
      // Checks the walk against a known number, so that an error in the loops is not blamed on the
      // conversion.
      ASSERT_EQ(count, 2415021) << "the walk itself went wrong";
    }
    // The year text is the last two digits, so years below 10 have only one.
    char yy[2] = {static_cast<char>('0' + year % 100 / 10),
                  static_cast<char>('0' + year % 10)};
    // The one-digit view starts at the second character, which skips the leading zero.
    const std::string_view year_text =
        year < 10 ? std::string_view(yy + 1, 1) : std::string_view(yy, 2);
    for (int month = 1; month <= 12; ++month) {
      const char mm[2] = {static_cast<char>('0' + month / 10),
                          static_cast<char>('0' + month % 10)};
      for (int day = 1; day <= DaysInMonth(month, year); ++day, ++count) {
        const char dd[2] = {static_cast<char>('0' + day / 10),
                            static_cast<char>('0' + day % 10)};
        // For a year below 10 both year places hold the same digit, and the length taken below
        // hides the last. Year 5 fills in "01-01-55" and compares "01-01-5".
        const char dmy_chars[8] = {dd[0], dd[1], '-',          mm[0],
                                   mm[1], '-',   year_text[0], yy[1]};
        const char mdy_chars[8] = {mm[0], mm[1], '-',          dd[0],
                                   dd[1], '-',   year_text[0], yy[1]};
        const std::string_view dmy(dmy_chars, 6 + year_text.size());
        const std::string_view mdy(mdy_chars, 6 + year_text.size());
        const DayNumber n = DayNumberFromDate(day, month, year);
        // The texts are made from the running count, not from n, so an error in one direction
        // cannot cancel out in the other.
        const CountedString<8> got_dmy =
            DateTextFromDayNumber(count, DateFormat::kDayMonthYear);
        const CountedString<8> got_mdy =
            DateTextFromDayNumber(count, DateFormat::kMonthDayYear);
        if (n != count || got_dmy.view() != dmy || got_mdy.view() != mdy) {
          ADD_FAILURE() << day << "." << month << "." << year << ": number "
                        << n << " want " << count << ", texts " << got_dmy.str()
                        << " " << got_mdy.str() << " want " << dmy << " "
                        << mdy;
          // ADD_FAILURE lets the test go on, so this stops it at the tenth mismatch; a broken
          // formula would otherwise report millions of days.
          ASSERT_LT(++mismatches, 10);
        }
      }
    }
  }
  // The 9999 years hold 9999 * 365 days and 2424 leap days, 3652059 in all, added to 1721426.
  EXPECT_EQ(count, 5373485);  // 1 January 10000
}

// Covers both century rules: 28 February and 1 March are neighbours in 1900, while 2000 has a 29
// February between them. Month 13 of 1991 must equal January 1992.
TEST(DatesTest, KnownDayNumbers) {
  struct Case {
    int day, month, year;
    DayNumber want;
  } cases[] = {
      {1, 1, 1900, 2415021},  {1, 1, 2000, 2451545},  {31, 12, 1999, 2451544},
      {29, 2, 2000, 2451604}, {1, 3, 2000, 2451605},  {28, 2, 1900, 2415079},
      {1, 3, 1900, 2415080},  {1, 13, 1991, 2448623}, {1, 1, 1992, 2448623},
      {1, 3, 0, 1721120},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumberFromDate(c.day, c.month, c.year), c.want)
        << c.day << "." << c.month << "." << c.year;
  }
}

TEST(DatesTest, OutOfCalendarValuesCarryOver) {
  EXPECT_EQ(DayNumberFromDate(0, 5, 1991), DayNumberFromDate(30, 4, 1991));
  // Month 0 takes the branch for January and February, which makes it month 9 of 1990 counted from
  // March: December.
  EXPECT_EQ(DayNumberFromDate(1, 0, 1991), DayNumberFromDate(1, 12, 1990));
  EXPECT_EQ(DayNumberFromDate(32, 1, 2000), DayNumberFromDate(1, 2, 2000));
  // Far outside any calendar the result wraps instead of being undefined.
  (void)DayNumberFromDate(INT32_MAX, INT32_MAX, INT32_MAX);
  (void)DayNumberFromDate(INT32_MIN, INT32_MIN, INT32_MIN);
  (void)Text(INT32_MAX);
  (void)Text(INT32_MIN);
  (void)Text(0);
}

TEST(DatesTest, DateTexts) {
  EXPECT_EQ(Text(2415021), "01-01-00");
  // The same text as for 1900, because the century is not written; a text alone does not identify
  // the day.
  EXPECT_EQ(Text(2451545), "01-01-00");
  EXPECT_EQ(Text(2448576), "15-11-91");
  EXPECT_EQ(Text(2448576, DateFormat::kMonthDayYear), "11-15-91");
  EXPECT_EQ(Text(DayNumberFromDate(5, 5, 1991), DateFormat::kMonthDayYear),
            "05-05-91");
}

TEST(DatesTest, FullDateTextPadsWithBlanksNotZeros) {
  EXPECT_EQ(FullDateText(5, 5, 1991).str(), "5 -5 -1991");
  EXPECT_EQ(FullDateText(15, 11, 1991).str(), "15-11-1991");
  // A three-digit year shows that the padding also applies to the year, with the blank on the
  // right.
  EXPECT_EQ(FullDateText(1, 12, 999).str(), "1 -12-999 ");
}

// Lets a test choose today's date through the environment and puts the old setting back
// afterwards, so that other tests in the process are not affected.
class TodayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("SOURCE_DATE_EPOCH");
    // Copies the text, because the pointer from getenv may not survive a later setenv.
    if (old != nullptr) saved_ = old;
    // Kept apart from the text, since a variable set to an empty string must be restored as set,
    // not removed.
    had_ = old != nullptr;
  }
  void TearDown() override {
    if (had_) {
      setenv("SOURCE_DATE_EPOCH", saved_.c_str(), 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
    // Comes after the variable is restored, so that the next reader of the date sees the old
    // setting and not the test's.
    dos::ResetTodayForTesting();
  }
  void UseEpoch(const char* seconds) {
    setenv("SOURCE_DATE_EPOCH", seconds, 1);
    // The date is remembered after the first read; without the reset a second UseEpoch in one test
    // would have no effect.
    dos::ResetTodayForTesting();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST_F(TodayTest, TextAndNumberComeFromTheSameDate) {
  UseEpoch("673401600");  // 5 May 1991, 00:00 UTC
  EXPECT_EQ(TodayAsText().str(), "5 -5 -1991");
  EXPECT_EQ(TodayDayNumber(), DayNumberFromDate(5, 5, 1991));
  // The last second of the day: 690249599 / 86400 is 7988 whole days, and 2440588, the number of 1
  // January 1970, plus 7988 is 2448576. Rounding up or a local time zone ahead of UTC would give
  // the 16th.
  UseEpoch("690249599");  // 15 November 1991, 23:59:59 UTC
  EXPECT_EQ(TodayAsText().str(), "15-11-1991");
  EXPECT_EQ(TodayDayNumber(), 2448576);
}

}  // namespace
}  // namespace korlex
