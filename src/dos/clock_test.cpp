#include "dos/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace dos {
namespace {

TEST(ClockTest, SourceDateEpochValues) {
  struct Case {
    const char* value;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"0", 0},
      {"1", 1},
      {"1700000000", 1700000000},
      {"000000000001", 1},
      {"253402300799", 253402300799},
      {"253402300800", std::nullopt},
      {"999999999999", std::nullopt},
      {"0000000000001", std::nullopt},  // 13 digits
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12a", std::nullopt},
      {"1.5", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseSourceDateEpoch(c.value), c.seconds)
        << (c.value ? c.value : "(null)");
  }
}

TEST(ClockTest, UtcDates) {
  struct Case {
    int64_t seconds;
    int32_t year, month, day;
  } cases[] = {
      {0, 1970, 1, 1},
      {86399, 1970, 1, 1},
      {86400, 1970, 1, 2},
      {951782400, 2000, 2, 29},
      {951868800, 2000, 3, 1},
      {1700000000, 2023, 11, 14},
      {253402300799, 9999, 12, 31},
  };
  for (const Case& c : cases) {
    const Date d = UtcDateOf(c.seconds);
    EXPECT_EQ(d.year, c.year) << c.seconds;
    EXPECT_EQ(d.month, c.month) << c.seconds;
    EXPECT_EQ(d.day, c.day) << c.seconds;
  }
}

TEST(ClockTest, DateIsReadOnce) {
  ::setenv("SOURCE_DATE_EPOCH", "951782400", 1);
  ResetTodayForTesting();
  ReadTodayOnce();
  ::setenv("SOURCE_DATE_EPOCH", "0", 1);
  ReadTodayOnce();
  Date d = Today();
  EXPECT_EQ(d.year, 2000);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  ResetTodayForTesting();
  d = Today();
  EXPECT_EQ(d.year, 1970);
  // A value that is not honoured gives the local date, whatever it is.
  ::setenv("SOURCE_DATE_EPOCH", "0000000000001", 1);
  ResetTodayForTesting();
  d = Today();
  EXPECT_GE(d.year, 2020);
  ::unsetenv("SOURCE_DATE_EPOCH");
  ResetTodayForTesting();
}

// Without SOURCE_DATE_EPOCH the date is the local calendar date, also in
// zones 14 hours east and 12 hours west of UTC: at every hour one of them
// has another date than UTC.
TEST(ClockTest, WithoutSourceDateEpochTheDateIsLocal) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved_tz = old_tz != nullptr ? old_tz : "";
  ::unsetenv("SOURCE_DATE_EPOCH");
  for (const char* zone : {"UTC0", "XXX-14", "YYY12"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    // The date before and after the read: a run at midnight may see either.
    const auto local_date = [] {
      const std::time_t now = std::time(nullptr);
      std::tm local = {};
      EXPECT_NE(::localtime_r(&now, &local), nullptr);
      return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    };
    const Date before = local_date();
    ResetTodayForTesting();
    const Date d = Today();
    const Date after = local_date();
    const auto same = [](const Date& a, const Date& b) {
      return a.year == b.year && a.month == b.month && a.day == b.day;
    };
    EXPECT_TRUE(same(d, before) || same(d, after))
        << d.year << "-" << d.month << "-" << d.day;
  }
  if (old_tz != nullptr) {
    ::setenv("TZ", saved_tz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  ResetTodayForTesting();
}

}  // namespace
}  // namespace dos
