#ifndef KORLEX_DOS_CLOCK_H_
#define KORLEX_DOS_CLOCK_H_

#include <cstdint>
#include <optional>

namespace dos {

struct Date {
  int32_t year;
  int32_t month;  // 1-12
  int32_t day;    // 1-31
};

// Reads the current date once: the local calendar date, or, when
// SOURCE_DATE_EPOCH holds 1 to 12 decimal digits and no more than
// 253402300799, the UTC date of that many seconds after 1970-01-01. Later
// calls do nothing.
void ReadTodayOnce();
// The date read by ReadTodayOnce (which it calls when it has not run yet).
Date Today();
// For tests: forget the date read, so the next Today() reads it again.
void ResetTodayForTesting();

// The largest SOURCE_DATE_EPOCH honoured: 9999-12-31 23:59:59 UTC.
inline constexpr int64_t kLatestSourceDateEpoch = 253402300799;
// The seconds a SOURCE_DATE_EPOCH value stands for: 1 to 12 decimal digits
// and no more than kLatestSourceDateEpoch; nothing for any other value
// (null, empty, signs, blanks, 13 digits or more).
std::optional<int64_t> ParseSourceDateEpoch(const char* value);
// The UTC calendar date of `seconds` after 1970-01-01 00:00:00.
Date UtcDateOf(int64_t seconds);

}  // namespace dos

#endif  // KORLEX_DOS_CLOCK_H_
