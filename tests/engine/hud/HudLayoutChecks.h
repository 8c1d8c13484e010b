#pragma once

// Layout checks shared by the HUD render tests (every text whole, the panels inside the window and
// apart from each other) and the artifact writer.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/hud/VistrelHUDView.h"
#include "platform/canvas/Canvas.h"
#include "platform/canvas/Png.h"
#include "platform/ui/Layout.h"

namespace hudtest {

// Every text shaped with real faces, shown whole and inside the window; Devanagari with a
// Devanagari face.
inline void expectTextsWhole(const platform::ui::LayoutTree& tree) {
  const platform::ui::Rect window{0, 0, tree.size.width, tree.size.height};
  for (std::size_t i = 0; i < tree.boxes.size(); ++i) {
    const platform::ui::LayoutBox& box = tree.boxes[i];
    if (!box.text) continue;
    SCOPED_TRACE(box.text->text());
    EXPECT_EQ(box.text->unknownGlyphCount(), 0);
    EXPECT_FALSE(box.text->isTruncated());
    EXPECT_TRUE(window.containsRect(tree.screenFrame(static_cast<int>(i))));
    const bool devanagari = box.text->text().find("\xE0\xA4") != std::string::npos;
    if (devanagari) {
      const auto families = box.text->familiesUsed();
      EXPECT_NE(std::find(families.begin(), families.end(), "Noto Sans Devanagari"), families.end());
    }
  }
}

// The area the HUD's column keeps its panels in: the window less the column's insets.
inline platform::ui::Rect hudContentArea(platform::ui::Size size) {
  const double vertical = VistrelHUDView::isCompact(size) ? 12 : 16;
  return {22, vertical, size.width - 2 * 22, size.height - 2 * vertical};
}

// The HUD's panels lie inside the column's insets and none covers another.
inline void expectPanelsApart(const platform::ui::LayoutTree& tree, const std::vector<std::string>& tags) {
  std::vector<platform::ui::Rect> frames;
  const platform::ui::Rect window = hudContentArea(tree.size);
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
inline platform::canvas::Bitmap overBackdrop(const platform::canvas::Bitmap& hud) {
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

// Writes the HUD over the backdrop to the test artifacts.
inline void writeArtifact(const VistrelHUDView& view, platform::ui::Size size, double scale,
                          const std::string& name) {
  const platform::canvas::Bitmap hud = view.renderOffscreen(size, scale);
  ASSERT_FALSE(hud.empty());
  const std::filesystem::path path = std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / name;
  ASSERT_TRUE(platform::canvas::writePng(path, overBackdrop(hud)).ok()) << name;
}

}  // namespace hudtest
