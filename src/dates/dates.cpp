/*
 * Converts between calendar dates and day numbers with integer arithmetic alone, and writes dates
 * as text. Both directions count years from 1 March, which puts the leap day at the end of the
 * year, where it shifts no other month. The functions for today take their date from dos::Today
 * and pass it to the same code as any other date.
 */
#include "dates/dates.h"

#include <string>

#include "dos/clock.h"
#include "text/text_ops.h"

namespace korlex {

namespace {

// 32-bit signed arithmetic that wraps like the machine's instead of being
// undefined; division truncates toward zero (every divisor here is a
// positive constant).
int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) +
                              static_cast<uint32_t>(b));
}
int32_t Sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) -
                              static_cast<uint32_t>(b));
}
int32_t Mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) *
                              static_cast<uint32_t>(b));
}

// The last two characters of "00" followed by the decimal text of `value`.
void TwoDigits(int32_t value, char out[2]) {
  if (value >= 0) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    return;
  }
  // A negative value keeps its sign in the text: -5 gives "00-5" and so "-5", while -12 gives
  // "12".
  const CountedString<255> digits = NumberText(value);
  const std::string padded = "00" + digits.str();
  out[0] = padded[padded.size() - 2];
  out[1] = padded[padded.size() - 1];
}

}  // namespace

DayNumber DayNumberFromDate(int32_t day, int32_t month, int32_t year) {
  int32_t m;
  int32_t y;
  // March becomes month 0; January and February become months 10 and 11 of the year before.
  if (month > 2) {
    m = Sub(month, 3);
    y = year;
  } else {
    m = Add(month, 9);
    y = Sub(year, 1);
  }
  const int32_t c = y / 100;
  const int32_t a = Sub(y, Mul(100, c));
  // 146097 is the days in 400 years, 1461 those in four, and (153 * m + 2) / 5 the days before
  // month m. For 1 January 2000, m is 10, c 19 and a 99: 693960 + 36159 + 306 + 1 + 1721119 =
  // 2451545.
  int32_t n = Mul(146097, c) / 4;
  n = Add(n, Mul(1461, a) / 4);
  n = Add(n, Add(Mul(153, m), 2) / 5);
  n = Add(n, day);
  return Add(n, 1721119);
}

CountedString<8> DateTextFromDayNumber(DayNumber n, DateFormat format) {
  int32_t j = Sub(n, 1721119);
  // Undoes the sum above step by step: century, year in the century, month, day. For 2451545, j is
  // 730426, which gives century 19, year 99, month 10 and day 1.
  int32_t y = Sub(Mul(4, j), 1) / 146097;
  j = Sub(Sub(Mul(4, j), 1), Mul(146097, y));
  int32_t d = j / 4;
  j = Add(Mul(4, d), 3) / 1461;
  d = Sub(Add(Mul(4, d), 3), Mul(1461, j));
  d = Add(d, 4) / 4;
  int32_t m = Sub(Mul(5, d), 3) / 153;
  d = Sub(Sub(Mul(5, d), 3), Mul(153, m));
  d = Add(d, 5) / 5;
  y = Add(Mul(100, y), j);
  if (m < 10) {
    m = Add(m, 3);
  } else {
    // Months 10 and 11 are January and February of the next calendar year, so 1999 becomes 2000 in
    // the example.
    m = Sub(m, 9);
    y = Add(y, 1);
  }
  char day_text[2];
  char month_text[2];
  TwoDigits(d, day_text);
  TwoDigits(m, month_text);
  // The last two characters of the year's decimal text: one for the years
  // 0 to 9 (for -1 to -9, the minus sign and the digit).
  char year_text[2];
  size_t year_length = 2;
  if (y >= 0 && y < 10) {
    year_text[0] = static_cast<char>('0' + y);
    year_length = 1;
  } else {
    TwoDigits(y, year_text);
  }
  const bool month_first = format == DateFormat::kMonthDayYear;
  char text[8] = {};
  text[0] = month_first ? month_text[0] : day_text[0];
  text[1] = month_first ? month_text[1] : day_text[1];
  text[2] = '-';
  text[3] = month_first ? day_text[0] : month_text[0];
  text[4] = month_first ? day_text[1] : month_text[1];
  text[5] = '-';
  for (size_t i = 0; i < year_length; ++i) text[6 + i] = year_text[i];
  // The explicit length is needed because the array has no terminator and a one-digit year fills
  // only seven characters.
  return CountedString<8>(std::string_view(text, 6 + year_length));
}

CountedString<10> FullDateText(int32_t day, int32_t month, int32_t year) {
  CountedString<10> text(PadTo(NumberText(day).view(), 2).view());
  text.Append("-");
  text.Append(PadTo(NumberText(month).view(), 2).view());
  text.Append("-");
  text.Append(PadTo(NumberText(year).view(), 4).view());
  return text;
}

CountedString<10> TodayAsText() {
  const dos::Date today = dos::Today();
  return FullDateText(today.day, today.month, today.year);
}

DayNumber TodayDayNumber() {
  const dos::Date today = dos::Today();
  return DayNumberFromDate(today.day, today.month, today.year);
}

}  // namespace korlex
