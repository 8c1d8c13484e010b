#pragma once

#include <cstdint>
#include <string>

// Calendar texts in UTC on the proleptic Gregorian calendar, independent of the C locale and the
// local time zone. Inputs are seconds since 1970 (Clock::wallSeconds()); fractions of a second are
// dropped towards the past, so 1.9 s and 1.0 s give the same text. Non-finite inputs count as 0.
namespace platform {

// "2026-03-01T12:00:00Z": ISO 8601 internet date-time, to the second.
std::string formatIso8601Utc(double unixSeconds);
// "2026-03-01".
std::string formatDateUtc(double unixSeconds);

struct UtcDateTime {
  std::int64_t year;
  int month;  // 1-12
  int day;    // 1-31
  int hour, minute, second;
};
UtcDateTime utcDateTime(double unixSeconds);

}  // namespace platform
