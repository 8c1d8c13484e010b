/*
 * Checks the UTC date and timestamp texts made from Unix seconds, with one table driving both
 * formatters so that they have to agree on the day. Inputs that no calendar text fits are only
 * required to give some text.
 */
#include "platform/foundation/DateFormat.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(DateFormat, UtcTexts) {
  struct Case {
    double unixSeconds;
    const char* iso;
    const char* date;
  };
  const Case cases[] = {
      {0.0, "1970-01-01T00:00:00Z", "1970-01-01"},
      {1767225600.0, "2026-01-01T00:00:00Z", "2026-01-01"},
      {1772366400.0, "2026-03-01T12:00:00Z", "2026-03-01"},
      {1772366400.999, "2026-03-01T12:00:00Z", "2026-03-01"},  // fractions are dropped
      {1709164800.0, "2024-02-29T00:00:00Z", "2024-02-29"},    // leap day
      {951782400.0, "2000-02-29T00:00:00Z", "2000-02-29"},     // leap day of a century divisible by 400
      {1760000000.0, "2025-10-09T08:53:20Z", "2025-10-09"},
      {-1.0, "1969-12-31T23:59:59Z", "1969-12-31"},
      {-0.5, "1969-12-31T23:59:59Z", "1969-12-31"},
      {253402300799.0, "9999-12-31T23:59:59Z", "9999-12-31"},
      {std::numeric_limits<double>::quiet_NaN(), "1970-01-01T00:00:00Z", "1970-01-01"},
  };
  // The row for -0.5 needs rounding down: it belongs to second -1, 23:59:59 of the day before,
  // while cutting towards zero would give 1970. NaN is expected to read as second 0.
  for (const Case& c : cases) {
    EXPECT_EQ(platform::formatIso8601Utc(c.unixSeconds), c.iso) << c.unixSeconds;
    EXPECT_EQ(platform::formatDateUtc(c.unixSeconds), c.date) << c.unixSeconds;
  }
}

TEST(DateFormat, ExtremeInputsStayDefined) {
  // Converting a double outside the integer's range is undefined in C++, so such values have to be
  // handled before the conversion.
  EXPECT_FALSE(platform::formatIso8601Utc(std::numeric_limits<double>::max()).empty());
  EXPECT_FALSE(platform::formatIso8601Utc(-std::numeric_limits<double>::max()).empty());
  EXPECT_FALSE(platform::formatIso8601Utc(std::numeric_limits<double>::infinity()).empty());
}

}  // namespace
