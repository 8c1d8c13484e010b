/*
 * Checks which caption a trailer act shows and how the caption plate is drawn. Caption lookup is
 * tested with fewer captions than acts. The plate is drawn at the trailer's size, saved as a
 * picture for inspection and then probed pixel by pixel for its position, opacity and text
 * colours. Sizes that cannot be drawn must give an empty result.
 */
#include "engine/ship/VistrelTrailerCaption.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/canvas/Png.h"

namespace {

using namespace VistrelSubmissionMediaForge;

TEST(TrailerCaption, ActsWithoutAWorldCaptionShowTheFallback) {
  const std::vector<VistrelTrailerActCaption> two = {{"ONE", "first"}, {"TWO", "second"}};
  EXPECT_EQ(trailerCaptionForAct(two, 0).headline, "ONE");
  EXPECT_EQ(trailerCaptionForAct(two, 1).subline, "second");
  // Acts 2 and 3 lie past the end of the two-entry list, so the lookup must not index it with
  // them.
  for (std::size_t act : {2u, 3u}) {
    EXPECT_EQ(trailerCaptionForAct(two, act).headline, "VORNHOLLOW VISTREL");
    EXPECT_EQ(trailerCaptionForAct(two, act).subline, "2-Player Turn-by-Turn · SharePlay · Zero Ads");
  }
}

TEST(TrailerCaption, PlateSitsInTheLowerPartOfATransparentFrame) {
  const auto plate = makeCaptionOverlay(1920, 1080, "ROLL 3D COMBAT DICE FOR CRITICALS",
                                        "Paladin Aegis · Mage Chain Bolt · Ranger Piercing Volley");
  ASSERT_TRUE(plate.has_value());
  ASSERT_EQ(plate->width(), 1920);
  ASSERT_EQ(plate->height(), 1080);
  ASSERT_TRUE(
      platform::canvas::writePng(std::string(GLOAM_TEST_ARTIFACTS_DIR) + "/trailer_caption_plate.png", *plate)
          .ok());

  // Plate spans x 240-1680 and, from the top, y 946-1042; everything above it stays clear.
  EXPECT_EQ(plate->pixel(960, 500).alpha, 0);
  EXPECT_EQ(plate->pixel(100, 1000).alpha, 0);
  EXPECT_EQ(plate->pixel(1800, 1000).alpha, 0);
  // This point is near the plate's lower left, away from the centred text, so it shows the bare
  // background: dark and about 80 % opaque.
  const auto body = plate->pixel(300, 1030);
  EXPECT_NEAR(body.alpha, 0.8, 0.02);
  EXPECT_LT(body.red, 0.1);

  // The headline's warm gold and the subline's mint appear only around their baselines.
  int gold = 0;
  int mint = 0;
  for (int y = 946; y < 1042; ++y) {
    for (int x = 240; x < 1680; ++x) {
      const auto c = plate->pixel(x, y);
      // The alpha limit of 0.95 leaves out the plate's 0.8 background and most blended glyph
      // edges, so what is counted is solid lettering.
      if (c.alpha > 0.95 && c.red > 0.9 && c.green > 0.75 && c.blue < 0.5) {
        ++gold;
        // The two lines are split at y = 1000: gold has to stay above it and mint below it, so
        // overlapping or swapped lines fail.
        EXPECT_LT(y, 1080 - 80) << x;
      }
      if (c.alpha > 0.95 && c.green > 0.9 && c.red < 0.8 && c.blue > 0.75) {
        ++mint;
        EXPECT_GT(y, 1080 - 80) << x;
      }
    }
  }
  // Without minimum counts, a plate with no text at all would pass the position checks in the
  // loop.
  EXPECT_GT(gold, 500);
  EXPECT_GT(mint, 300);
}

TEST(TrailerCaption, SizesThatCannotBeDrawnGiveNoPlate) {
  EXPECT_FALSE(makeCaptionOverlay(0, 1080, "A", "B").has_value());
  EXPECT_FALSE(makeCaptionOverlay(1920, -1, "A", "B").has_value());
  // 1LL << 40 does not fit in a 32-bit int, so a plain narrowing of the width would turn it into a
  // different size.
  EXPECT_FALSE(makeCaptionOverlay(1LL << 40, 1080, "A", "B").has_value());
}

}  // namespace
