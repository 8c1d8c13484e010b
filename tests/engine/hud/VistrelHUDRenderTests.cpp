/*
 * Lays out and paints the HUD from hand-made sample states. Layout trees from layoutView are
 * checked for whole texts and separate panels, while renderOffscreen supplies the pixels.
 * Artifacts are only written out, never compared; the golden test alone judges pixels, so editing
 * sampleState or the backdrop means regenerating its images.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/hud/HudLayoutChecks.h"
#include "engine/hud/HudSample.h"
#include "engine/hud/VistrelHUDView.h"
#include "platform/canvas/Canvas.h"
#include "platform/canvas/Png.h"
#include "platform/ui/Layout.h"
#include "support/GoldenImage.h"

using namespace platform::ui;
using hudtest::expectPanelsApart;
using hudtest::expectTextsWhole;
using hudtest::overBackdrop;
using hudtest::sampleState;
using hudtest::writeArtifact;

namespace {

std::string slug(VistrelLanguage language) {
  std::string s(rawValue(language));
  return s;
}

// The panels present while no winner is set. expectPanelsApart asserts a frame for each tag, so a
// renamed or missing panel fails the test instead of being skipped.
const std::vector<std::string> kPanels = {"hud.titleBlock", "hud.chips", "hud.icons", "hud.banner",
                                          "hud.dock"};

}  // namespace

TEST(VistrelHUDRender, EveryLanguageAtScaleOneAndTwo) {
  for (VistrelLanguage language : VistrelLanguages::allCases) {
    SCOPED_TRACE(slug(language));
    const VistrelHUDView view(sampleState(language));
    // One regular and one compact height. The allowed panel area shrinks with the insets: 1236 by
    // 768 for the first, 916 by 456 for the second.
    for (const Size size : {Size{1280, 800}, Size{960, 480}}) {
      const LayoutTree tree = layoutView(view.body(), size);
      expectTextsWhole(tree);
      expectPanelsApart(tree, kPanels);
    }
    for (double scale : {1.0, 2.0}) {
      writeArtifact(view, {1280, 800}, scale,
                    "hud-" + slug(language) + "-" + std::to_string(static_cast<int>(scale)) + "x.png");
    }
    writeArtifact(view, {960, 480}, 2, "hud-" + slug(language) + "-compact-2x.png");
  }
}

TEST(VistrelHUDRender, VictoryCardAndTabletopFlip) {
  for (VistrelLanguage language : VistrelLanguages::allCases) {
    SCOPED_TRACE(slug(language));
    VistrelHUDViewState state = sampleState(language);
    // A winner swaps the dock for the victory card, hence the separate tag list below.
    state.winnerName = "Ember Knight and Rune Warden break the Gloamhold";
    state.canPrimary = false;
    const VistrelHUDView view(state);
    const LayoutTree tree = layoutView(view.body(), {1280, 800});
    expectTextsWhole(tree);
    expectPanelsApart(tree, {"hud.titleBlock", "hud.chips", "hud.icons", "hud.banner", "hud.victory"});
    for (double scale : {1.0, 2.0}) {
      writeArtifact(
          view, {1280, 800}, scale,
          "hud-victory-" + slug(language) + "-" + std::to_string(static_cast<int>(scale)) + "x.png");
    }
  }
  // The flip is paired with the second player's turn, as in the real-match tests. With no winner
  // the dock must still be there, and the Hindi title also exercises the Devanagari face check.
  VistrelHUDViewState flipped = sampleState(VistrelLanguage::hindi);
  flipped.tabletopFlip = true;
  flipped.activePlayerIndex = 1;
  const VistrelHUDView view(flipped);
  const LayoutTree tree = layoutView(view.body(), {1280, 800});
  expectTextsWhole(tree);
  expectPanelsApart(tree, kPanels);
  writeArtifact(view, {1280, 800}, 2, "hud-flipped-hi-2x.png");
}

// Small golden frames of the HUD in every language (GLOAM_REGENERATE_GOLDEN=1 writes them afresh):
// any change in what the overlay draws shows up here, besides the layout properties above. Cairo
// paints the same pixels on every run, so the tolerance is tight enough for one changed word.
TEST(VistrelHUDRender, GoldenFrameInEveryLanguage) {
  const test_support::GoldenTolerance kHudTolerance{16, 0.0002, 0.5};
  const std::filesystem::path golden =
      std::filesystem::path(GLOAM_SOURCE_DIR) / "tests/engine/hud/data/golden";
  for (VistrelLanguage language : VistrelLanguages::allCases) {
    const VistrelHUDView view(sampleState(language));
    // 1280 by 720 points at half scale gives 640 by 360 pixels, asserted first so that a wrong
    // size fails before the image comparison.
    const platform::canvas::Bitmap hud = view.renderOffscreen({1280, 720}, 0.5);
    ASSERT_EQ(hud.width(), 640);
    ASSERT_EQ(hud.height(), 360);
    test_support::expectMatchesGolden(overBackdrop(hud), golden, "hud-" + slug(language), kHudTolerance);
  }
}
