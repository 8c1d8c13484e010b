// Golden frames: fixed scenes rendered small and compared with checked-in pictures, one per render
// pass (the sun's shadow map, the HDR scene and its depth, bloom and god rays, the final
// composite), beside the property tests that say what a frame must show. A golden catches what
// those tests cannot name: any visible change in what a pass draws.
//
// GLOAM_REGENERATE_GOLDEN=1 writes them afresh (support/GoldenImage.h).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RenderTestSupport.h"
#include "support/GoldenImage.h"

namespace rendertest {
namespace {

constexpr std::uint64_t kOpeningSeed = 0xE4BE20267711ull;
constexpr int kWidth = 160;
constexpr int kHeight = 90;
// The shadow map is averaged down to this many texels a side.
constexpr int kShadowSide = 128;

std::filesystem::path goldenFolder() {
  return std::filesystem::path(GLOAM_SOURCE_DIR) / "tests/engine/render/data/golden";
}

float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1Fu;
  std::uint32_t mantissa = h & 0x3FFu;
  std::uint32_t bits = 0;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa != 0) {
    exponent = 113;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
  } else {
    bits = sign;
  }
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::uint8_t toByte(float v) {
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::lround(std::min(v, 1.0f) * 255.0f));
}

// An HDR target tone-mapped (Reinhard, after `gain`) into a picture.
platform::canvas::Bitmap hdrPicture(const gpu::Texture& texture, float gain) {
  const std::uint32_t w = texture.width(), h = texture.height();
  std::vector<std::uint8_t> texels(std::size_t{w} * h * 8);
  platform::canvas::Bitmap image(static_cast<int>(w), static_cast<int>(h));
  if (!texture.getBytes(texels, std::uint64_t{w} * 8, {0, 0, w, h}, 0, 0)) return {};
  auto out = image.bytes();
  for (std::size_t p = 0; p < std::size_t{w} * h; ++p) {
    float rgb[3];
    for (int k = 0; k < 3; ++k) {
      std::uint16_t bits = 0;
      std::memcpy(&bits, &texels[p * 8 + static_cast<std::size_t>(k) * 2], 2);
      const float v = halfToFloat(bits) * gain;
      rgb[k] = std::isfinite(v) ? v / (1.0f + v) : 1.0f;
    }
    out[p * 4] = toByte(rgb[2]);
    out[p * 4 + 1] = toByte(rgb[1]);
    out[p * 4 + 2] = toByte(rgb[0]);
    out[p * 4 + 3] = 255;
  }
  return image;
}

// A depth target as grey, averaged in blocks down to `outWidth` x `outHeight`, nearer brighter.
// Perspective depth crowds near 1, so the frame's own range of (1 - depth)^`curve` is stretched over
// the grey levels; where nothing was drawn stays black.
platform::canvas::Bitmap depthPicture(const gpu::Texture& texture, int outWidth, int outHeight,
                                      double curve) {
  const std::uint32_t w = texture.width(), h = texture.height();
  std::vector<std::uint8_t> texels(std::size_t{w} * h * 4);
  if (!texture.getBytes(texels, std::uint64_t{w} * 4, {0, 0, w, h}, 0, 0)) return {};
  const std::uint32_t bx = w / static_cast<std::uint32_t>(outWidth),
                      by = h / static_cast<std::uint32_t>(outHeight);
  std::vector<double> nearness(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight));
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      double sum = 0;
      for (std::uint32_t j = 0; j < by; ++j) {
        for (std::uint32_t i = 0; i < bx; ++i) {
          float d = 0;
          const std::size_t row = std::size_t{static_cast<std::uint32_t>(y) * by + j};
          std::memcpy(&d, &texels[(row * w + static_cast<std::uint32_t>(x) * bx + i) * 4], 4);
          sum += d;
        }
      }
      nearness[static_cast<std::size_t>(y) * static_cast<std::size_t>(outWidth) +
               static_cast<std::size_t>(x)] = std::pow(std::clamp(1.0 - sum / (bx * by), 0.0, 1.0), curve);
    }
  }
  double lo = 1, hi = 0;
  for (double v : nearness) {
    if (v > 0) lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  platform::canvas::Bitmap image(outWidth, outHeight);
  auto out = image.bytes();
  for (std::size_t p = 0; p < nearness.size(); ++p) {
    const double v = nearness[p];
    const float grey = v > 0 && hi > lo ? static_cast<float>(0.1 + 0.9 * (v - lo) / (hi - lo)) : 0.0f;
    out[p * 4] = out[p * 4 + 1] = out[p * 4 + 2] = toByte(grey);
    out[p * 4 + 3] = 255;
  }
  return image;
}

// Renders the renderer's world once at the golden size and checks every pass's output.
void expectPassesMatchGoldens(VistrelMetal4Renderer& renderer, const std::string& scene) {
  const VistrelOffscreenFrame frame = renderer.renderOffscreenRetinaFrame(kWidth, kHeight);
  ASSERT_TRUE(frame.image.has_value());
  const VistrelFrameTargets& targets = renderer.offscreenTargets();
  ASSERT_TRUE(targets.complete());
  ASSERT_NE(renderer.shadowDepthTexture(), nullptr);
  const auto& shadow = *renderer.shadowDepthTexture();
  test_support::expectMatchesGolden(depthPicture(shadow, kShadowSide, kShadowSide, 1.0), goldenFolder(),
                                    scene + "-1-shadow");
  test_support::expectMatchesGolden(hdrPicture(*targets.hdrColorTex, 1.0f), goldenFolder(),
                                    scene + "-2-scene");
  test_support::expectMatchesGolden(depthPicture(*targets.sceneDepthTex, kWidth, kHeight, 0.25),
                                    goldenFolder(), scene + "-2-scene-depth");
  test_support::expectMatchesGolden(hdrPicture(*targets.bloomGodRayTex, 8.0f), goldenFolder(),
                                    scene + "-3-bloom-godrays");
  test_support::expectMatchesGolden(*frame.image, goldenFolder(), scene + "-4-composite");
}

TEST(GoldenFrameTest, BlocksOnTheTableThroughEveryPass) {
  RENDERTEST_REQUIRE_GPU();
  auto world = tableWorld();
  world->fillScene = [](VistrelSceneBuilder& scene) {
    for (int i = 0; i < 4; ++i) {
      scene.push(kBlockStem,
                 VistrelSceneBuilder::trs({-4.5f + 3.0f * static_cast<float>(i), 0.0f, 3.0f}, 0.35f * i,
                                          {1.4f, 1.0f + static_cast<float>(i), 1.4f}),
                 {0.9f - 0.2f * i, 0.4f, 0.2f + 0.2f * i}, -1.0f, 0.0f, 0.0f, i == 3 ? 2.0f : 0.0f, 0.8f,
                 0.0f, 1.0f, 0.5f, 0.1f);
    }
    scene.addPointLight({0.0f, 3.0f, 5.0f}, 10.0f, {1.0f, 0.6f, 0.3f}, 3.0f);
  };
  auto renderer = VistrelMetal4Renderer::make(sharedGpu().device, world, sharedGpu().vault);
  ASSERT_NE(renderer, nullptr);
  expectPassesMatchGoldens(*renderer, "blocks");
}

TEST(GoldenFrameTest, TheDungeonThroughEveryPass) {
  RENDERTEST_REQUIRE_GPU();
  if (!dungeonGpu().vault) {
    GTEST_SKIP() << "the vault builder has not generated " << generatedVaultFolder()
                 << " in this build (target gloamhold_vault_assets)";
  }
  auto world = std::make_shared<GloamholdWorld>(0, kOpeningSeed);
  auto renderer = VistrelMetal4Renderer::make(dungeonGpu().device, world, dungeonGpu().vault);
  ASSERT_NE(renderer, nullptr);
  expectPassesMatchGoldens(*renderer, "dungeon-opening");
  // Low over the table the sky, the far water and the sun's glare fill the top of the frame.
  world->setOrbitPitch(0.24f);
  world->convergeCameraImmediately();
  expectPassesMatchGoldens(*renderer, "dungeon-low-crane");
}

TEST(GoldenFrameTest, TheComparisonToleratesRasterNoiseAndCatchesAChangedPicture) {
  platform::canvas::Bitmap base(100, 50);
  base.fill(platform::canvas::Color::rgb(0.4, 0.3, 0.2));
  const test_support::GoldenTolerance tolerance;
  // A few shifted edge pixels and a unit of rounding everywhere pass.
  platform::canvas::Bitmap noisy = base;
  for (std::size_t i = 0; i < noisy.bytes().size(); i += 4) noisy.bytes()[i] += 1;
  for (int x = 0; x < 12; ++x) noisy.setPixel(x, 10, platform::canvas::Color::rgb(1, 1, 1));
  EXPECT_TRUE(test_support::compareImages(noisy, base, tolerance).within(tolerance));
  // A block of changed colour, another size or a shifted tint fail.
  platform::canvas::Bitmap changed = base;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) changed.setPixel(x, y, platform::canvas::Color::rgb(0, 0, 1));
  EXPECT_FALSE(test_support::compareImages(changed, base, tolerance).within(tolerance));
  EXPECT_FALSE(
      test_support::compareImages(platform::canvas::Bitmap(50, 100), base, tolerance).within(tolerance));
  platform::canvas::Bitmap tinted = base;
  for (std::size_t i = 0; i < tinted.bytes().size(); i += 4) tinted.bytes()[i + 2] += 6;
  EXPECT_FALSE(test_support::compareImages(tinted, base, tolerance).within(tolerance));
}

}  // namespace
}  // namespace rendertest
