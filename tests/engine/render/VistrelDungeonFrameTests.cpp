// Offscreen frames of the real dungeon world over the vault the build generates: the torch-lit
// tabletop the player sees, from each camera preset. The 1280 x 720 opening frame is written as a
// test artifact to look at.

#include <cmath>

#include "RenderTestSupport.h"

namespace rendertest {
namespace {

constexpr std::uint64_t kOpeningSeed = 0xE4BE20267711ull;

class DungeonFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RENDERTEST_REQUIRE_GPU();
    if (!dungeonGpu().vault) {
      GTEST_SKIP() << "the vault builder has not generated " << generatedVaultFolder()
                   << " in this build (target gloamhold_vault_assets)";
    }
    ASSERT_NE(dungeonGpu().vault->pbrBank(), nullptr);
    ASSERT_EQ(dungeonGpu().vault->meshes().size(), GloamholdWorld::vaultSpec().bespokeStems.size());
    world = std::make_shared<GloamholdWorld>(0, kOpeningSeed);
    renderer = VistrelMetal4Renderer::make(dungeonGpu().device, world, dungeonGpu().vault);
    ASSERT_NE(renderer, nullptr);
  }

  // Every stem the world pushed that the vault has is drawn, once, with all its instances.
  void expectWholeSceneDrawn() const {
    VistrelSceneBuilder scene;
    world->populateScene(scene, *dungeonGpu().vault);
    std::size_t instances = 0;
    for (const auto& [stem, batch] : scene.batchesByStem) {
      instances += batch.size();
    }
    std::size_t drawn = 0;
    for (const VistrelDrawItem& item : renderer->lastDrawItems()) {
      drawn += item.instanceCount;
    }
    EXPECT_EQ(renderer->lastDrawItems().size(), scene.batchesByStem.size());
    EXPECT_EQ(drawn, instances);
  }

  std::shared_ptr<GloamholdWorld> world;
  std::shared_ptr<VistrelMetal4Renderer> renderer;
};

// Mean absolute difference per channel between two frames of one size.
double meanDifference(const platform::canvas::Bitmap& a, const platform::canvas::Bitmap& b) {
  double sum = 0;
  const auto x = a.bytes();
  const auto y = b.bytes();
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i % 4 != 3) {
      sum += std::abs(static_cast<int>(x[i]) - static_cast<int>(y[i]));
    }
  }
  return sum / (static_cast<double>(x.size()) * 0.75);
}

// The spread of brightness over the frame: a blank or flat frame has none.
double brightnessSpread(const platform::canvas::Bitmap& image) {
  double sum = 0, squares = 0;
  const double count = static_cast<double>(image.width()) * image.height();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const double v = pixelAt(image.bytes(), image.width(), x, y).sum() / 3.0;
      sum += v;
      squares += v * v;
    }
  }
  const double mean = sum / count;
  return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

TEST_F(DungeonFrameTest, TheOpeningBoardReadsAsALitTabletop) {
  const VistrelOffscreenFrame frame = renderer->renderOffscreenRetinaFrame(1280, 720);
  ASSERT_TRUE(frame.image.has_value());
  const platform::canvas::Bitmap& image = *frame.image;
  ASSERT_EQ(image.width(), 1280);
  ASSERT_EQ(image.height(), 720);
  EXPECT_GT(frame.gpuMs, 0.0);
  EXPECT_TRUE(platform::canvas::writePng(artifactPath("dungeon_opening_1280x720.png"), image).ok());
  expectWholeSceneDrawn();

  // Not blank: bright and dark parts, a picture rather than a flat fill.
  EXPECT_GT(brightnessSpread(image), 12.0);
  const auto bytes = image.bytes();
  // The board in the middle: lit, and warm under the sun and the torches.
  const MeanColour board = meanOver(bytes, 1280, 440, 260, 840, 520);
  EXPECT_GT(board.r, board.b) << "board R " << board.r << " B " << board.b;
  EXPECT_GT(board.brightness(), 60.0);
  // The crane looks down on the table: the far water, bright with the sky it mirrors, fills the top.
  const MeanColour far = meanOver(bytes, 1280, 0, 0, 1280, 40);
  EXPECT_GT(far.brightness(), 100.0);
}

TEST_F(DungeonFrameTest, AtItsLowestPitchTheCraneSeesTheSkyAboveTheTable) {
  world->setOrbitPitch(0.24f);
  world->convergeCameraImmediately();
  const VistrelOffscreenFrame frame = renderer->renderOffscreenRetinaFrame(640, 360);
  ASSERT_TRUE(frame.image.has_value());
  (void)platform::canvas::writePng(artifactPath("dungeon_low_crane.png"), *frame.image);
  const auto bytes = frame.image->bytes();
  const MeanColour sky = meanOver(bytes, 640, 0, 0, 640, 24);
  const MeanColour board = meanOver(bytes, 640, 220, 200, 420, 300);
  EXPECT_GT(sky.b, sky.r) << "sky B " << sky.b << " R " << sky.r;
  EXPECT_GT(board.r, board.b) << "board R " << board.r << " B " << board.b;
}

TEST_F(DungeonFrameTest, EachCameraPresetFramesTheBoardDifferently) {
  std::vector<platform::canvas::Bitmap> frames;
  for (int preset = 0; preset < 3; ++preset) {
    if (preset > 0) {
      world->cycleCameraPreset();
      world->convergeCameraImmediately();
    }
    const VistrelOffscreenFrame frame = renderer->renderOffscreenRetinaFrame(480, 270);
    ASSERT_TRUE(frame.image.has_value());
    EXPECT_EQ(frame.image->width(), 480);
    EXPECT_EQ(frame.image->height(), 270);
    EXPECT_GT(brightnessSpread(*frame.image), 10.0) << "preset " << preset;
    expectWholeSceneDrawn();
    frames.push_back(*frame.image);
    (void)platform::canvas::writePng(artifactPath("dungeon_preset_" + std::to_string(preset) + ".png"),
                                     *frame.image);
  }
  EXPECT_GT(meanDifference(frames[0], frames[1]), 8.0);
  EXPECT_GT(meanDifference(frames[1], frames[2]), 8.0);
  EXPECT_GT(meanDifference(frames[0], frames[2]), 8.0);
}

TEST_F(DungeonFrameTest, FramesKeepTheSizeAskedForAndRepeatExactlyWhileTheWorldStandsStill) {
  const std::pair<int, int> sizes[] = {{333, 200}, {200, 333}, {64, 36}, {1280, 720}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const VistrelOffscreenFrame first = renderer->renderOffscreenRetinaFrame(width, height);
    const VistrelOffscreenFrame second = renderer->renderOffscreenRetinaFrame(width, height);
    ASSERT_TRUE(first.image.has_value());
    ASSERT_TRUE(second.image.has_value());
    EXPECT_EQ(first.image->width(), width);
    EXPECT_EQ(first.image->height(), height);
    EXPECT_EQ(meanDifference(*first.image, *second.image), 0.0);
  }
}

TEST_F(DungeonFrameTest, SteppingTheWorldMovesItsTorchFlames) {
  const VistrelOffscreenFrame before = renderer->renderOffscreenRetinaFrame(320, 180);
  for (int i = 0; i < 10; ++i) {
    world->step(0.03f);
  }
  const VistrelOffscreenFrame after = renderer->renderOffscreenRetinaFrame(320, 180);
  ASSERT_TRUE(before.image && after.image);
  EXPECT_GT(meanDifference(*before.image, *after.image), 0.0);
}

}  // namespace
}  // namespace rendertest
