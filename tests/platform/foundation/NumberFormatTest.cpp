/*
 * Checks the number formatting and parsing functions against expected texts, and the fixed-decimal
 * formatter also against snprintf. One table of values, decimals and texts drives two tests: the
 * first runs in the locale the program has at that point, the second after LC_NUMERIC has been
 * switched to one with a decimal comma, so the same text must come out of both. That switch
 * affects the whole process, so a fixture saves the old setting and puts it back. The remaining
 * tests cover integer limits, shortest round trips and the texts the parsers refuse.
 */
#include "platform/foundation/NumberFormat.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

struct FixedCase {
  double value;
  int decimals;
  const char* text;
};

// Both locale tests walk these rows, so each text uses a point. 118.96 shows a carry that runs
// into the integer part, and 12.0 with -3 decimals shows that a negative count is taken as zero
// decimals.
const FixedCase kFixedCases[] = {
    {0.0, 1, "0.0"},
    {-0.0, 1, "-0.0"},
    {118.96, 1, "119.0"},
    {0.05, 1, "0.1"},  // 0.05 is stored just above 0.05
    {0.25, 1, "0.2"},  // exact ties round to even, as printf does
    {0.35, 1, "0.3"},  // 0.35 is stored just below 0.35
    {2.5, 0, "2"},
    {3.5, 0, "4"},
    {-1.0005, 3, "-1.000"},
    {1234567.891, 2, "1234567.89"},
    {1e21, 1, "1000000000000000000000.0"},
    {0.1, 20, "0.10000000000000000555"},
    {12.0, -3, "12"},
    {std::numeric_limits<double>::infinity(), 1, "inf"},
    {-std::numeric_limits<double>::infinity(), 2, "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), 1, "nan"},
};

TEST(NumberFormat, FixedMatchesPrintfInTheCLocale) {
  for (const FixedCase& c : kFixedCases) {
    EXPECT_EQ(platform::formatFixed(c.value, c.decimals), c.text) << c.value << " %." << c.decimals << "f";
    // For printf a negative precision counts as omitted and means six decimals, so the -3 row
    // would print "12.000000" there and can't be compared.
    if (c.decimals >= 0) {
      char buffer[512];
      std::snprintf(buffer, sizeof buffer, "%.*f", c.decimals, c.value);
      EXPECT_EQ(platform::formatFixed(c.value, c.decimals), buffer);
    }
  }
}

TEST(NumberFormat, FixedHandlesTheLargestDoubles) {
  const std::string text = platform::formatFixed(-std::numeric_limits<double>::max(), 3);
  // The largest double has 309 digits before the point. With sign, point and three decimals that
  // makes 314 characters plus the terminator, so 512 bytes hold it uncut.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.3f", -std::numeric_limits<double>::max());
  EXPECT_EQ(text, buffer);
  EXPECT_EQ(platform::formatFixed(std::numeric_limits<double>::denorm_min(), 2), "0.00");
}

// The locale is process-wide; restore it whatever happens.
class CommaDecimalLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null name only queries the setting. The answer is copied into a string because a later
    // setlocale call may overwrite the returned buffer.
    previous_ = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
      // A name that isn't installed gives null and leaves the locale as it was, so the loop can go
      // on to the next one. If none works, active_ stays empty and the test skips.
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        active_ = name;
        return;
      }
    }
  }
  void TearDown() override { std::setlocale(LC_NUMERIC, previous_.c_str()); }

  std::string previous_;
  std::string active_;
};

TEST_F(CommaDecimalLocale, FormattingIgnoresLcNumeric) {
  if (active_.empty()) {
    GTEST_SKIP() << "no comma-decimal locale (de_DE or fr_FR) is installed; see `locale -a`";
  }
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // Without a real decimal comma the checks below would pass without proving anything, so a fatal
  // assertion ends the test here.
  ASSERT_STREQ(probe, "1,5") << "locale " << active_ << " does not use a decimal comma";
  for (const FixedCase& c : kFixedCases) {
    EXPECT_EQ(platform::formatFixed(c.value, c.decimals), c.text) << active_;
  }
  EXPECT_EQ(platform::formatShortest(0.1), "0.1");
  EXPECT_EQ(platform::parseDouble("2.5"), 2.5);
  EXPECT_EQ(platform::formatDecimalInt(-1234567), "-1234567");
}

TEST(NumberFormat, Integers) {
  EXPECT_EQ(platform::formatDecimalInt(0), "0");
  // The magnitude of the minimum, 9223372036854775808, doesn't fit in int64_t, so a formatter that
  // simply negates its input would overflow on this value.
  EXPECT_EQ(platform::formatDecimalInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(platform::formatDecimalInt(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(platform::formatDecimalUInt(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(NumberFormat, ShortestRoundTrips) {
  for (double value : {0.1, 1.0 / 3.0, 5e-324, 1e22, -123.456, 0.0}) {
    const std::string text = platform::formatShortest(value);
    // The comparison is exact, with no tolerance: the text must carry enough digits to restore the
    // same double, even for 1/3 or the smallest denormal, 5e-324.
    EXPECT_EQ(platform::parseDouble(text), value) << text;
  }
  EXPECT_EQ(platform::formatShortest(0.1), "0.1");
}

TEST(NumberFormat, ParsersTakeOnlyWholeTexts) {
  EXPECT_EQ(platform::parseInt64("-42"), -42);
  EXPECT_EQ(platform::parseInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  // A parser that stops at the first odd character would read "1 ", "1.0" and "1,5" as 1 and
  // "0x10" as 0. 9223372036854775808 is one above the maximum and must be refused, not clamped.
  for (const char* bad : {"", " 1", "1 ", "+1", "1.0", "9223372036854775808", "0x10", "1,5"}) {
    EXPECT_FALSE(platform::parseInt64(bad).has_value()) << bad;
  }
  EXPECT_EQ(platform::parseDouble("1e3"), 1000.0);
  for (const char* bad : {"", "1,5", "1.5x", " 1.5"}) {
    EXPECT_FALSE(platform::parseDouble(bad).has_value()) << bad;
  }
}

}  // namespace
