#include <gtest/gtest.h>

#include <filesystem>

#include "engine/hud/HudSample.h"
#include "engine/hud/VistrelHUDView.h"
#include "platform/canvas/Canvas.h"
#include "platform/canvas/Png.h"
#include "platform/ui/Layout.h"
#include "support/GoldenImage.h"

using namespace platform::ui;
using hudtest::sampleState;

namespace {

std::filesystem::path artifact(const std::string& name) {
  return std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / name;
}

std::string slug(VistrelLanguage language) {
  std::string s(rawValue(language));
  return s;
}

// Every text shaped with real faces and shown whole; Devanagari with a Devanagari face.
void expectTextsWhole(const LayoutTree& tree) {
  for (const LayoutBox& box : tree.boxes) {
    if (!box.text) continue;
    SCOPED_TRACE(box.text->text());
    EXPECT_EQ(box.text->unknownGlyphCount(), 0);
    EXPECT_FALSE(box.text->isTruncated());
    const bool devanagari = box.text->text().find("\xE0\xA4") != std::string::npos;
    if (devanagari) {
      const auto families = box.text->familiesUsed();
      EXPECT_NE(std::find(families.begin(), families.end(), "Noto Sans Devanagari"), families.end());
    }
  }
}

// The HUD's panels lie inside the window and none covers another.
void expectPanelsApart(const LayoutTree& tree, Size size, const std::vector<std::string>& tags) {
  std::vector<Rect> frames;
  const Rect window{0, 0, size.width, size.height};
  for (const std::string& tag : tags) {
    const auto frame = tree.screenFrame(tag);
    ASSERT_TRUE(frame.has_value()) << tag;
    EXPECT_TRUE(window.containsRect(*frame)) << tag;
    frames.push_back(*frame);
  }
  for (std::size_t a = 0; a < frames.size(); ++a) {
    for (std::size_t b = a + 1; b < frames.size(); ++b) {
      EXPECT_FALSE(frames[a].intersects(frames[b])) << tags[a] << " overlaps " << tags[b];
    }
  }
}

// The HUD over a dark, warm backdrop standing in for the torch-lit table, so the panels read as in
// play.
platform::canvas::Bitmap overBackdrop(const platform::canvas::Bitmap& hud) {
  platform::canvas::Bitmap frame(hud.width(), hud.height());
  {
    platform::canvas::Canvas canvas(frame, 1);
    canvas.fill(platform::canvas::Path().addRect(
                    {0, 0, static_cast<double>(hud.width()), static_cast<double>(hud.height())}),
                platform::canvas::LinearGradient{{0, 0},
                                                 {0, static_cast<double>(hud.height())},
                                                 {{0, platform::canvas::Color::rgb(0.16, 0.12, 0.10)},
                                                  {1, platform::canvas::Color::rgb(0.30, 0.20, 0.12)}}});
    canvas.drawBitmap(hud, {0, 0, static_cast<double>(hud.width()), static_cast<double>(hud.height())});
  }
  return frame;
}

void writeArtifact(const VistrelHUDView& view, Size size, double scale, const std::string& name) {
  const platform::canvas::Bitmap hud = view.renderOffscreen(size, scale);
  ASSERT_FALSE(hud.empty());
  ASSERT_TRUE(platform::canvas::writePng(artifact(name), overBackdrop(hud)).ok()) << name;
}

const std::vector<std::string> kPanels = {"hud.titleBlock", "hud.chips", "hud.icons", "hud.banner",
                                          "hud.dock"};

}  // namespace

TEST(VistrelHUDRender, EveryLanguageAtScaleOneAndTwo) {
  for (VistrelLanguage language : VistrelLanguages::allCases) {
    SCOPED_TRACE(slug(language));
    const VistrelHUDView view(sampleState(language));
    for (const Size size : {Size{1280, 800}, Size{960, 480}}) {
      const LayoutTree tree = layoutView(view.body(), size);
      expectTextsWhole(tree);
      expectPanelsApart(tree, size, kPanels);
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
    state.winnerName = "Ember Knight and Rune Warden break the Gloamhold";
    state.canPrimary = false;
    const VistrelHUDView view(state);
    const LayoutTree tree = layoutView(view.body(), {1280, 800});
    expectTextsWhole(tree);
    expectPanelsApart(tree, {1280, 800},
                      {"hud.titleBlock", "hud.chips", "hud.icons", "hud.banner", "hud.victory"});
    for (double scale : {1.0, 2.0}) {
      writeArtifact(
          view, {1280, 800}, scale,
          "hud-victory-" + slug(language) + "-" + std::to_string(static_cast<int>(scale)) + "x.png");
    }
  }
  VistrelHUDViewState flipped = sampleState(VistrelLanguage::hindi);
  flipped.tabletopFlip = true;
  flipped.activePlayerIndex = 1;
  const VistrelHUDView view(flipped);
  const LayoutTree tree = layoutView(view.body(), {1280, 800});
  expectTextsWhole(tree);
  expectPanelsApart(tree, {1280, 800}, kPanels);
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
    const platform::canvas::Bitmap hud = view.renderOffscreen({1280, 720}, 0.5);
    ASSERT_EQ(hud.width(), 640);
    ASSERT_EQ(hud.height(), 360);
    test_support::expectMatchesGolden(overBackdrop(hud), golden, "hud-" + slug(language), kHudTolerance);
  }
}
