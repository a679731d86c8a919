/*
 * Settles on one calendar date and holds it in unlocked static state, so later calls agree even
 * when midnight passes or the environment changes.
 */
#include "dos/clock.h"

#include <cstdlib>
#include <ctime>

namespace dos {
namespace {

bool date_read = false;
Date today{1970, 1, 1};

}  // namespace

std::optional<int64_t> ParseSourceDateEpoch(const char* value) {
  if (value == nullptr) return std::nullopt;
  int64_t seconds = 0;
  int digits = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    // Leading zeros count towards the 12 digits, and the limit is checked before the digit is
    // added, so `seconds` stays below 10^12 and cannot overflow.
    if (*p < '0' || *p > '9' || ++digits > 12) return std::nullopt;
    seconds = seconds * 10 + (*p - '0');
  }
  if (digits == 0 || seconds > kLatestSourceDateEpoch) return std::nullopt;
  return seconds;
}

Date UtcDateOf(int64_t seconds) {
  // Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's
  // civil_from_days).
  int64_t days = seconds / 86400;
  // Division truncates towards zero, but times before 1970 must round down: -1 belongs to day -1,
  // not 0.
  if (seconds % 86400 < 0) --days;
  // Counting from 0000-03-01 puts the leap day last in its year: 951782400 is day 11016, here
  // 730484, then era 4, yoe 399, doy 365, mp 11: 2000-02-29.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return Date{static_cast<int32_t>(year), static_cast<int32_t>(month),
              static_cast<int32_t>(day)};
}

void ReadTodayOnce() {
  if (date_read) return;
  date_read = true;
  if (std::optional<int64_t> epoch =
          ParseSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"))) {
    today = UtcDateOf(*epoch);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  if (::localtime_r(&now, &local) != nullptr) {
    today = Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  } else {
    today = UtcDateOf(static_cast<int64_t>(now));
  }
}

Date Today() {
  ReadTodayOnce();
  return today;
}

// `today` keeps its old value until the next read, which overwrites it on every path.
void ResetTodayForTesting() { date_read = false; }

}  // namespace dos
