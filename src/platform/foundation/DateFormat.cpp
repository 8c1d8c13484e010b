/*
 * Turns a second count into UTC calendar fields and text. utcDateTime() splits the count into a
 * day number and a second of the day, and civilFromDays() turns the day number into a date. Both
 * formatters build on that and add the year separately, since it may be negative or longer than
 * four digits.
 */
#include "platform/foundation/DateFormat.h"

#include <cmath>
#include <cstdio>

namespace platform {
namespace {

// Days since 1970-01-01 to a civil date (H. Hinnant's algorithm), exact for every 64-bit day count
// a double second count can reach.
void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  // Counts from 0000-03-01 instead, so a leap day falls at the end of its year.
  days += 719468;
  // An era is 400 years, or 146097 days. Division truncates towards zero, so negative days are
  // shifted first to round down: -1 gives era -1.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0. Day 0 of 1970 has dayOfYear 306, which gives index 10, hence
  // January 1, and the year is raised by one.
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

std::string yearText(std::int64_t year) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, year < 0 ? "-%04lld" : "%04lld",
                static_cast<long long>(year < 0 ? -year : year));
  return buffer;
}

}  // namespace

UtcDateTime utcDateTime(double unixSeconds) {
  // Keep to about ±290 billion years so that the day arithmetic cannot overflow.
  constexpr double kLimit = 9.0e18;
  // Rounding down puts -0.5 in the second before 1970, where a plain cast would give 0.
  double whole = std::isfinite(unixSeconds) ? std::floor(unixSeconds) : 0.0;
  if (whole > kLimit) whole = kLimit;
  if (whole < -kLimit) whole = -kLimit;
  const auto seconds = static_cast<std::int64_t>(whole);
  std::int64_t days = seconds / 86400;
  std::int64_t secondOfDay = seconds % 86400;
  // The remainder takes the sign of the input, so -1 becomes second 86399 of day -1: 1969-12-31
  // 23:59:59.
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    days -= 1;
  }
  UtcDateTime out{};
  civilFromDays(days, out.year, out.month, out.day);
  out.hour = static_cast<int>(secondOfDay / 3600);
  out.minute = static_cast<int>(secondOfDay / 60 % 60);
  out.second = static_cast<int>(secondOfDay % 60);
  return out;
}

std::string formatIso8601Utc(double unixSeconds) {
  const UtcDateTime t = utcDateTime(unixSeconds);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "-%02d-%02dT%02d:%02d:%02dZ", t.month, t.day, t.hour, t.minute,
                t.second);
  return yearText(t.year) + buffer;
}

std::string formatDateUtc(double unixSeconds) {
  const UtcDateTime t = utcDateTime(unixSeconds);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "-%02d-%02d", t.month, t.day);
  return yearText(t.year) + buffer;
}

}  // namespace platform
