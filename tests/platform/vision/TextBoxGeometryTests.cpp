/*
 * Checks the intersection and union areas of box pairs against hand-worked values, including
 * touching and empty boxes.
 */
#include <gtest/gtest.h>

#include "platform/vision/TextBoxGeometry.h"

using platform::vision::NormalizedRect;
using platform::vision::overlapOf;

TEST(TextBoxGeometry, OverlapOfTouchingNestedAndCrossingBoxes) {
  struct Case {
    const char* name;
    NormalizedRect a, b;
    double intersection, unionArea;
  };
  // For the crossing pair the overlap is 0.2 * 0.2 = 0.04, and the union counts it once: 0.16 +
  // 0.16 - 0.04 = 0.28.
  const Case cases[] = {
      {"apart", {0.1, 0.1, 0.1, 0.1}, {0.5, 0.5, 0.1, 0.1}, 0.0, 0.02},
      {"sharing an edge", {0.1, 0.1, 0.2, 0.1}, {0.3, 0.1, 0.2, 0.1}, 0.0, 0.04},
      {"identical", {0.2, 0.2, 0.4, 0.1}, {0.2, 0.2, 0.4, 0.1}, 0.04, 0.04},
      {"nested", {0.0, 0.0, 1.0, 1.0}, {0.25, 0.25, 0.5, 0.5}, 0.25, 1.0},
      {"crossing", {0.0, 0.0, 0.4, 0.4}, {0.2, 0.2, 0.4, 0.4}, 0.04, 0.28},
      {"empty box", {0.3, 0.3, 0.0, 0.2}, {0.2, 0.2, 0.4, 0.4}, 0.0, 0.16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ab = overlapOf(c.a, c.b);
    // Swapping the boxes must not change either area.
    const auto ba = overlapOf(c.b, c.a);
    EXPECT_NEAR(ab.intersection, c.intersection, 1e-12);
    EXPECT_NEAR(ab.unionArea, c.unionArea, 1e-12);
    EXPECT_DOUBLE_EQ(ab.intersection, ba.intersection);
    EXPECT_DOUBLE_EQ(ab.unionArea, ba.unionArea);
  }
}
