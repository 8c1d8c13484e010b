#include "platform/foundation/Clock.h"

#include <ctime>
#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(SystemClock, ReadsTheMachineClocks) {
  const platform::Clock& clock = platform::systemClock();
  const double m1 = clock.monotonicSeconds();
  const double m2 = clock.monotonicSeconds();
  EXPECT_GE(m2, m1);

  // Wall time agrees with time(); 2023-11-14 is a safe lower bound for any machine running this.
  const double wall = clock.wallSeconds();
  EXPECT_GT(wall, 1'700'000'000.0);
  EXPECT_NEAR(wall, static_cast<double>(std::time(nullptr)), 2.0);
  EXPECT_NEAR(static_cast<double>(clock.wallWholeSeconds()), wall, 1.0);

  // The boot clock counts suspended time too, so it is never behind the monotonic clock.
  EXPECT_GE(clock.bootSeconds() + 1e-3, clock.monotonicSeconds());
}

TEST(ManualClock, MovesOnlyWhenTold) {
  platform::ManualClock clock(10.0, 1'760'000'000.5, 50.0);
  EXPECT_EQ(clock.monotonicSeconds(), 10.0);
  EXPECT_EQ(clock.wallWholeSeconds(), 1'760'000'000u);

  clock.advance(2.0);
  EXPECT_EQ(clock.monotonicSeconds(), 12.0);
  EXPECT_EQ(clock.bootSeconds(), 52.0);

  // A suspend moves the calendar and boot clocks, not the monotonic one.
  clock.advanceSuspended(3600.0);
  EXPECT_EQ(clock.monotonicSeconds(), 12.0);
  EXPECT_EQ(clock.bootSeconds(), 3652.0);
  EXPECT_EQ(clock.wallWholeSeconds(), 1'760'003'602u);
}

TEST(ManualClock, WholeSecondsTruncateAndClamp) {
  platform::ManualClock clock;
  struct Case {
    double wall;
    std::uint64_t whole;
  };
  for (const Case& c : {Case{1'760'000'000.999, 1'760'000'000u}, Case{-5.0, 0u}, Case{0.0, 0u},
                        Case{std::numeric_limits<double>::quiet_NaN(), 0u},
                        Case{1e30, std::numeric_limits<std::uint64_t>::max()}}) {
    clock.setWallSeconds(c.wall);
    EXPECT_EQ(clock.wallWholeSeconds(), c.whole) << c.wall;
  }
}

}  // namespace
