// The HUD compositor and the opaque PNG writer: the composite has the frame's size and shows the
// HUD laid out in points at the given scale over the frame; PNGs come out without alpha, flattened
// onto the backdrop. The composite over a real dungeon frame is written as a test artifact.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "../render/RenderTestSupport.h"
#include "engine/hud/HudSample.h"
#include "engine/hud/VistrelHUDView.h"
#include "engine/ship/VistrelHUDCompositor.h"
#include "platform/foundation/Files.h"
#include "support/TempFolder.h"

namespace {

namespace forge = VistrelSubmissionMediaForge;

// A frame with a smooth colour ramp and no alpha channel, like the renderer's read-back.
RasterImage rampFrame(int width, int height) {
  RasterImage image(width, height, RasterPixelFormat::bgra8, RasterAlpha::ignored);
  for (int y = 0; y < height; ++y) {
    auto row = image.row(y);
    for (int x = 0; x < width; ++x) {
      row[x * 4 + 0] = static_cast<std::uint8_t>(40 + (x * 60) / width);
      row[x * 4 + 1] = static_cast<std::uint8_t>(50 + (y * 60) / height);
      row[x * 4 + 2] = 70;
      row[x * 4 + 3] = 0;  // padding, not alpha
    }
  }
  return image;
}

struct Bounds {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  std::int64_t count = 0;
};

// Where the composite differs from the frame: the pixels the HUD covers.
Bounds hudPixels(const RasterImage& frame, const RasterImage& composite) {
  Bounds b;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const auto f = frame.premultipliedRgbaAt(x, y);
      const auto c = composite.premultipliedRgbaAt(x, y);
      int diff = 0;
      for (int k = 0; k < 3; ++k) diff += std::abs(int(f[k]) - int(c[k]));
      if (diff <= 6) continue;
      ++b.count;
      b.minX = std::min(b.minX, x);
      b.minY = std::min(b.minY, y);
      b.maxX = std::max(b.maxX, x);
      b.maxY = std::max(b.maxY, y);
    }
  }
  return b;
}

// PNG colour type from the IHDR chunk: 2 is RGB, 6 is RGBA.
int pngColourType(const std::filesystem::path& path) {
  auto bytes = platform::readFile(path, 1 << 28);
  if (!bytes || bytes.value().size() < 26) return -1;
  return bytes.value()[25];
}

TEST(HUDCompositor, CompositeHasTheFrameSizeAndTheHUDAtTheGivenScale) {
  const VistrelHUDViewState state = hudtest::sampleState();
  // 2266 x 1488 at scale 2 lays the HUD out in 1133 x 744 points, which is not the compact layout;
  // the same HUD composited at scale 1 over a 1133 x 744 frame must cover the same places at half
  // the pixel coordinates.
  const RasterImage big = rampFrame(2266, 1488);
  const RasterImage small = rampFrame(1133, 744);
  const auto bigComposite = forge::compositeLiveSwiftUIHUD(big, state, 2.0, true);
  const auto smallComposite = forge::compositeLiveSwiftUIHUD(small, state, 1.0, true);
  ASSERT_TRUE(bigComposite && smallComposite);
  EXPECT_EQ(bigComposite->width(), 2266);
  EXPECT_EQ(bigComposite->height(), 1488);
  EXPECT_FALSE(VistrelHUDView::isCompact({1133, 744}));

  const Bounds b = hudPixels(big, *bigComposite);
  const Bounds s = hudPixels(small, *smallComposite);
  ASSERT_GT(s.count, 1000);
  EXPECT_NEAR(b.minX, 2 * s.minX, 3);
  EXPECT_NEAR(b.minY, 2 * s.minY, 3);
  EXPECT_NEAR(b.maxX, 2 * s.maxX + 1, 3);
  EXPECT_NEAR(b.maxY, 2 * s.maxY + 1, 3);
  // The play area in the middle stays the frame's own.
  EXPECT_LT(double(b.count), 0.6 * 2266.0 * 1488.0);
}

TEST(HUDCompositor, A1080pFrameAtScaleOneLaysTheHUDOutInItsPixelSize) {
  const VistrelHUDViewState state = hudtest::sampleState();
  const RasterImage frame = rampFrame(1920, 1080);
  const auto composite = forge::compositeLiveSwiftUIHUD(frame, state, 1.0, true);
  ASSERT_TRUE(composite);
  // Laid out in 1920 x 1080 points: the HUD painted alone at that size covers exactly the same
  // pixels.
  const platform::canvas::Bitmap alone = VistrelHUDView(state).renderOffscreen({1920, 1080}, 1.0);
  ASSERT_EQ(alone.width(), 1920);
  const Bounds b = hudPixels(frame, *composite);
  int minX = 1920, maxX = -1;
  for (int y = 0; y < 1080; ++y) {
    for (int x = 0; x < 1920; ++x) {
      if (alone.data()[(std::size_t(y) * 1920 + x) * 4 + 3] < 8) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
    }
  }
  EXPECT_NEAR(b.minX, minX, 2);
  EXPECT_NEAR(b.maxX, maxX, 2);
}

TEST(HUDCompositor, EveryPixelIsOpaqueWithOrWithoutAnAlphaChannel) {
  const VistrelHUDViewState state = hudtest::sampleState();
  // A frame with transparent holes: the backdrop shows through them, so nothing stays transparent.
  RasterImage frame(640, 400, RasterPixelFormat::rgba8, RasterAlpha::straight);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      auto row = frame.row(y);
      const bool hole = (x / 40 + y / 40) % 2 == 0;
      row[x * 4 + 0] = 200;
      row[x * 4 + 1] = 90;
      row[x * 4 + 2] = 30;
      row[x * 4 + 3] = hole ? 0 : 255;
    }
  }
  for (const bool opaque : {true, false}) {
    SCOPED_TRACE(opaque);
    const auto composite = forge::compositeLiveSwiftUIHUD(frame, state, 1.0, opaque);
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->alpha(), opaque ? RasterAlpha::ignored : RasterAlpha::premultiplied);
    std::int64_t translucent = 0;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 640; ++x) translucent += composite->row(y)[x * 4 + 3] != 255;
    }
    EXPECT_EQ(translucent, 0);
    // A hole far from the HUD panels shows the backdrop (10, 15, 20).
    const auto hole = composite->premultipliedRgbaAt(300, 200);
    EXPECT_NEAR(hole[0], 10, 1);
    EXPECT_NEAR(hole[1], 15, 1);
    EXPECT_NEAR(hole[2], 20, 1);
  }
}

TEST(HUDCompositor, RefusesAnEmptyFrameOrAScaleThatIsNotPositive) {
  const VistrelHUDViewState state = hudtest::sampleState();
  EXPECT_FALSE(forge::compositeLiveSwiftUIHUD(RasterImage(), state, 2.0, true));
  for (const double scale : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(scale);
    EXPECT_FALSE(forge::compositeLiveSwiftUIHUD(rampFrame(64, 48), state, scale, true));
  }
}

TEST(OpaquePNGWriter, FlattensOntoTheBackdropAndWritesNoAlphaChannel) {
  test_support::TempFolder folder;
  struct Case {
    const char* name;
    std::uint8_t r, g, b, a;
    int expectR, expectG, expectB;
  };
  // Fully transparent: the backdrop (close to 10, 15, 20); half-transparent white: halfway to
  // white; opaque red: red.
  const Case cases[] = {{"clear.png", 0, 0, 0, 0, 10, 15, 20},
                        {"half.png", 255, 255, 255, 128, 133, 135, 138},
                        {"red.png", 255, 0, 0, 255, 255, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterImage image(37, 23, RasterPixelFormat::rgba8, RasterAlpha::straight);
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 37; ++x) {
        auto row = image.row(y);
        row[x * 4 + 0] = c.r;
        row[x * 4 + 1] = c.g;
        row[x * 4 + 2] = c.b;
        row[x * 4 + 3] = c.a;
      }
    }
    const auto path = folder / c.name;
    ASSERT_TRUE(forge::saveOpaquePNG(image, path));
    EXPECT_EQ(pngColourType(path), 2);
    const auto read = readPngImage(path);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->width(), 37);
    ASSERT_EQ(read->height(), 23);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{36, 22}, std::pair{18, 11}}) {
      const auto px = read->premultipliedRgbaAt(x, y);
      EXPECT_NEAR(px[0], c.expectR, 1);
      EXPECT_NEAR(px[1], c.expectG, 1);
      EXPECT_NEAR(px[2], c.expectB, 1);
      EXPECT_EQ(px[3], 255);
    }
  }
}

TEST(OpaquePNGWriter, ReplacesAnExistingFileAndCreatesNoMissingFolder) {
  test_support::TempFolder folder;
  const auto path = folder / "shot.png";
  ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("old")));
  ASSERT_TRUE(forge::saveOpaquePNG(rampFrame(16, 16), path));
  EXPECT_EQ(pngColourType(path), 2);

  const auto missing = folder / "no-such-folder";
  EXPECT_FALSE(forge::saveOpaquePNG(rampFrame(16, 16), missing / "shot.png"));
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(forge::saveOpaquePNG(RasterImage(), folder / "empty.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "empty.png"));
}

// The HUD of the real opening match over a real offscreen frame of it, as the QA run captures it.
TEST(HUDCompositor, CompositeOverARealDungeonFrame) {
  RENDERTEST_REQUIRE_GPU();
  if (!rendertest::dungeonGpu().vault) GTEST_SKIP() << "the vault builder has not generated the game's vault";
  auto world = std::make_shared<GloamholdWorld>(0, 0xE4BE20267711ull);
  world->convergeCameraImmediately();
  auto renderer =
      VistrelMetal4Renderer::make(rendertest::dungeonGpu().device, world, rendertest::dungeonGpu().vault);
  ASSERT_NE(renderer, nullptr);
  const VistrelOffscreenFrame frame = renderer->renderOffscreenRetinaFrame(2266, 1488);
  ASSERT_TRUE(frame.image);
  const RasterImage raw = vistrelRasterImageOfFrame(*frame.image);
  const VistrelHUDViewState state(*world, VistrelLanguage::english, false, false, false, false);
  const auto composite = forge::compositeLiveSwiftUIHUD(raw, state, 2.0, true);
  ASSERT_TRUE(composite);
  EXPECT_GT(hudPixels(raw, *composite).count, 10000);
  EXPECT_TRUE(forge::saveOpaquePNG(*composite, rendertest::artifactPath("hud_composite_opening_match.png")));
}

}  // namespace
