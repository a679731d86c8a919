#ifndef KORLEX_DATES_DATES_H_
#define KORLEX_DATES_DATES_H_

#include <cstdint>

#include "text/counted_string.h"

namespace korlex {

// A date as a Julian day number: consecutive days differ by 1; 1 January
// 1900 is 2415021, 1 January 2000 is 2451545. Gregorian calendar throughout.
using DayNumber = int32_t;

// The order of the day and month fields of a date text.
enum class DateFormat { kDayMonthYear, kMonthDayYear };

// The day number of a calendar date. There is no range check: a day or
// month outside the calendar carries over (day 0 is the last day of the
// month before, month 13 January of the next year). The arithmetic is that
// of 32-bit signed integers, division truncating toward zero; a result that
// does not fit wraps around rather than being undefined.
DayNumber DayNumberFromDate(int32_t day, int32_t month, int32_t year);

// "dd-mm-yy" (or "mm-dd-yy"): day and month with a leading zero, the last
// two characters of the year's decimal text. Eight characters for every
// day of the years 10 to 9999; the exact inverse of DayNumberFromDate from
// 1 March of year 0 (1721120) on.
CountedString<8> DateTextFromDayNumber(DayNumber n, DateFormat format);

// Today's date as written at the top of the listing: day, "-", month, "-",
// year, always day first; day and month without leading zeros padded on the
// right with blanks to 2 characters, the year padded to 4 ("5 -5 -1991").
CountedString<10> TodayAsText();
// The same text for a given date.
CountedString<10> FullDateText(int32_t day, int32_t month, int32_t year);

// The day number of today's date, computed from the day, month and year
// numbers the platform reports (never from a text). The date is read once
// per run, so every caller sees the same day.
DayNumber TodayDayNumber();

}  // namespace korlex

#endif  // KORLEX_DATES_DATES_H_
