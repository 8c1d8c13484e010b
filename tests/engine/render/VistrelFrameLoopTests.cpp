// The frame loop and offscreen frames on a real headless device: the world step requested first,
// frame timing, frame targets, the ring of instance buffers, and what the passes put on screen.

#include <algorithm>

#include "RenderTestSupport.h"

namespace rendertest {
namespace {

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RENDERTEST_REQUIRE_GPU();
    ASSERT_NE(sharedGpu().vault->pbrBank(), nullptr) << "the test vault has no texture bank";
    VistrelRendererSetup setup;
    setup.clock = &clock;
    renderer = VistrelMetal4Renderer::make(sharedGpu().device, world, sharedGpu().vault, setup);
    ASSERT_NE(renderer, nullptr);
  }

  gpu::Device& device() { return *sharedGpu().device; }

  // Draws one live frame into `view` and waits until the GPU has finished it.
  std::vector<std::uint8_t> drawAndRead(TextureView& view) {
    renderer->draw(view);
    device().waitUntilIdle();
    return view.read();
  }

  std::vector<std::uint8_t> offscreen(int width, int height) {
    VistrelOffscreenFrame frame = renderer->renderOffscreenRetinaFrame(width, height);
    EXPECT_TRUE(frame.image.has_value());
    if (!frame.image) {
      return {};
    }
    return {frame.image->bytes().begin(), frame.image->bytes().end()};
  }

  platform::ManualClock clock{100.0};
  std::shared_ptr<enginetest::FakeWorld> world = tableWorld();
  std::shared_ptr<VistrelMetal4Renderer> renderer;
};

TEST_F(FrameLoopTest, EachDrawAsksForTheWorldStepFirstWithTheClampedInterval) {
  std::vector<float> dts;
  std::vector<int> populatedBefore;
  renderer->onFrameStep = [&](float dt) {
    dts.push_back(dt);
    populatedBefore.push_back(world->populateCalls);
  };
  TextureView view(device(), 64, 64);
  struct Case {
    double advanceSec;
    bool hasDrawable;
    float dt;
  };
  const Case cases[] = {
      {0.2, true, 0.05f},      // two callbacks 0.2 s apart
      {0.0004, true, 0.001f},  // two callbacks 0.4 ms apart
      {0.016, true, 0.016f},
      {0.03, false, 0.03f},  // a frame skipped for want of a drawable still asks for its step
      {0.0, true, 0.001f},
  };
  int populate = 0;
  for (const Case& c : cases) {
    clock.advance(c.advanceSec);
    view.hasDrawable = c.hasDrawable;
    renderer->draw(view);
    if (c.hasDrawable) {
      ++populate;
    }
  }
  ASSERT_EQ(dts.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FLOAT_EQ(dts[i], cases[i].dt) << "frame " << i;
  }
  // The step was asked for before the frame read the world.
  EXPECT_EQ(populatedBefore, (std::vector<int>{0, 1, 2, 3, 3}));
  EXPECT_EQ(world->populateCalls, populate);
  // The renderer never steps the world itself.
  EXPECT_TRUE(world->stepDts.empty());
}

TEST_F(FrameLoopTest, CompletedFramesRecordTheirTimeAndSmoothTheRate) {
  TextureView view(device(), 64, 64);
  renderer->draw(view);
  clock.advance(0.0005);
  device().waitUntilIdle();
  // A frame of at most 0.5 ms counts as 1 ms: the rate moves from 120 to 208.
  EXPECT_LE(renderer->lastRenderFrameMs(), 0.5 + 1e-9);
  EXPECT_DOUBLE_EQ(renderer->smoothedFPS(), 208.0);

  // A frame whose completion is noticed 10 ms after its encoding began.
  renderer->draw(view);
  clock.advance(0.010);
  device().waitUntilIdle();
  EXPECT_NEAR(renderer->lastRenderFrameMs(), 10.0, 1e-6);
  EXPECT_NEAR(renderer->smoothedFPS(), 0.9 * 208.0 + 0.1 * 100.0, 1e-6);
  EXPECT_EQ(renderer->framesInFlight(), 0u);
}

TEST_F(FrameLoopTest, SmallDrawablesRenderThroughSixtyFourPixelTargets) {
  TextureView view(device(), 40, 30);
  view.fill(0xAB);
  const auto bytes = drawAndRead(view);
  const auto& targets = renderer->liveTargets();
  ASSERT_TRUE(targets.complete());
  EXPECT_EQ(targets.hdrColorTex->width(), 64u);
  EXPECT_EQ(targets.hdrColorTex->height(), 64u);
  EXPECT_EQ(targets.sceneDepthTex->width(), 64u);
  EXPECT_EQ(targets.sceneDepthTex->height(), 64u);
  EXPECT_EQ(targets.bloomGodRayTex->width(), 32u);
  EXPECT_EQ(targets.bloomGodRayTex->height(), 32u);
  EXPECT_EQ(targets.cachedTargetWidth, 64);
  EXPECT_EQ(targets.cachedTargetHeight, 64);
  // The composite wrote the whole 40 x 30 drawable.
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const Pixel p = pixelAt(bytes, 40, x, y);
      ASSERT_EQ(p.a, 255) << x << ", " << y;
      ASSERT_NE(p, (Pixel{0xAB, 0xAB, 0xAB, 0xAB})) << x << ", " << y;
    }
  }
}

TEST_F(FrameLoopTest, OffscreenFramesLookExactlyLikeLiveFramesOfTheSameSize) {
  TextureView view(device(), 96, 64);
  std::vector<std::uint8_t> live = drawAndRead(view);
  const std::vector<std::uint8_t> still = offscreen(96, 64);
  ASSERT_EQ(still.size(), live.size());
  EXPECT_EQ(renderer->frameRingIndex(), 2);
  // The composite writes opaque pixels, so live alpha and the offscreen image's fourth byte agree.
  EXPECT_TRUE(std::equal(live.begin(), live.end(), still.begin()));
  // Row 0 is the top of the picture: sky above (blue over red), the wooden table below.
  const MeanColour sky = meanOver(still, 96, 0, 0, 96, 6);
  const MeanColour table = meanOver(still, 96, 24, 52, 72, 64);
  EXPECT_GT(sky.b, sky.r + 20) << "sky " << sky.b << " " << sky.g << " " << sky.r;
  EXPECT_GT(table.r, table.b + 10) << "table " << table.b << " " << table.g << " " << table.r;
  // The first byte of the image is the blue component of the top-left pixel.
  EXPECT_EQ(still[0], pixelAt(still, 96, 0, 0).b);
  EXPECT_GT(still[0], still[2]);
}

TEST_F(FrameLoopTest, PassTimesAreThoseOfTheLastFrameEncodedWhileTimingIsOn) {
  EXPECT_FALSE(renderer->lastPassTimes().has_value()) << "timing starts off";
  (void)offscreen(96, 64);
  EXPECT_FALSE(renderer->lastPassTimes().has_value());
  ASSERT_TRUE(renderer->setPassTimingEnabled(true)) << "a GL 4.5 device has timer queries";
  EXPECT_FALSE(renderer->lastPassTimes().has_value()) << "no timed frame yet";
  (void)offscreen(96, 64);
  const auto times = renderer->lastPassTimes();
  ASSERT_TRUE(times.has_value());
  for (const double ms : {times->shadow, times->scene, times->bloomGodRays, times->composite}) {
    EXPECT_GT(ms, 0.0);
  }
  renderer->setPassTimingEnabled(false);
  EXPECT_FALSE(renderer->lastPassTimes().has_value());
}

TEST_F(FrameLoopTest, OffscreenFramesKeepTheirSizeAndTargetsOfTheirOwn) {
  TextureView view(device(), 80, 48);
  bool stepped = false;
  renderer->onFrameStep = [&](float) { stepped = true; };
  renderer->draw(view);
  device().waitUntilIdle();
  stepped = false;
  const auto liveColour = renderer->liveTargets().hdrColorTex;
  const double fps = renderer->smoothedFPS();
  const double ms = renderer->lastRenderFrameMs();

  struct Case {
    int width, height;
    std::int64_t targetWidth, targetHeight;
  };
  const Case cases[] = {{32, 32, 64, 64}, {100, 50, 100, 64}, {1920, 1080, 1920, 1080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const VistrelOffscreenFrame frame = renderer->renderOffscreenRetinaFrame(c.width, c.height);
    ASSERT_TRUE(frame.image.has_value());
    EXPECT_EQ(frame.image->width(), c.width);
    EXPECT_EQ(frame.image->height(), c.height);
    EXPECT_GE(frame.gpuMs, 0.0);
    EXPECT_EQ(renderer->offscreenTargets().cachedTargetWidth, c.targetWidth);
    EXPECT_EQ(renderer->offscreenTargets().cachedTargetHeight, c.targetHeight);
    const auto bytes = frame.image->bytes();
    for (std::size_t i = 3; i < bytes.size(); i += 4) {
      ASSERT_EQ(bytes[i], 255);
    }
  }
  // A second request of the same size reuses the offscreen targets.
  const auto offscreenColour = renderer->offscreenTargets().hdrColorTex;
  ASSERT_TRUE(renderer->renderOffscreenRetinaFrame(1920, 1080).image.has_value());
  EXPECT_EQ(renderer->offscreenTargets().hdrColorTex, offscreenColour);

  // Offscreen frames left the live targets, the step request and the frame timing alone.
  EXPECT_EQ(renderer->liveTargets().hdrColorTex, liveColour);
  EXPECT_FALSE(stepped);
  EXPECT_EQ(renderer->smoothedFPS(), fps);
  EXPECT_EQ(renderer->lastRenderFrameMs(), ms);
  // The next live frame of the same size keeps its targets; a new size remakes them.
  renderer->draw(view);
  EXPECT_EQ(renderer->liveTargets().hdrColorTex, liveColour);
  TextureView wider(device(), 120, 48);
  renderer->draw(wider);
  EXPECT_NE(renderer->liveTargets().hdrColorTex, liveColour);
  EXPECT_EQ(renderer->liveTargets().cachedTargetWidth, 120);
  device().waitUntilIdle();
}

TEST_F(FrameLoopTest, OffscreenRequestsWithoutPixelsGiveNoImageAndNoTime) {
  const std::pair<std::int64_t, std::int64_t> sizes[] = {
      {0, 10}, {10, 0}, {-5, 5}, {std::int64_t{1} << 40, 4}, {4, std::int64_t{1} << 40}, {1 << 20, 1 << 20}};
  for (const auto& [width, height] : sizes) {
    const VistrelOffscreenFrame frame = renderer->renderOffscreenRetinaFrame(width, height);
    EXPECT_FALSE(frame.image.has_value()) << width << " x " << height;
    EXPECT_EQ(frame.gpuMs, 0.0) << width << " x " << height;
  }
  // The renderer still works.
  EXPECT_TRUE(renderer->renderOffscreenRetinaFrame(64, 64).image.has_value());
}

TEST_F(FrameLoopTest, LetterboxBarsShowOnlyWhileTheScopeIsOnAndExposureZeroIsBlack) {
  constexpr int kSide = 128;
  const Pixel bar{8, 5, 5, 255};  // (0.02, 0.02, 0.03)
  const Pixel black{0, 0, 0, 255};
  struct Case {
    bool scope;
    float exposure;
    bool barsShown;
    bool middleBlack;
  };
  const Case cases[] = {
      {true, 0.0f, true, true},
      {false, 0.0f, false, true},
      {true, 1.0f, true, false},
      {false, 1.0f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("scope ") + (c.scope ? "on" : "off") + ", exposure " +
                 std::to_string(c.exposure));
    world->vcamState.anamorphicScopeEnabled = c.scope;
    world->palette.exposure = c.exposure;
    const auto bytes = offscreen(kSide, kSide);
    ASSERT_EQ(bytes.size(), std::size_t{kSide} * kSide * 4);
    // Bars cover v < 0.075 and v > 0.925: rows 0-8 and 118-127 of 128.
    for (int y : {0, 4, 8, 118, 123, 127}) {
      for (int x : {0, 64, 127}) {
        const Pixel p = pixelAt(bytes, kSide, x, y);
        if (c.barsShown) {
          EXPECT_NEAR(p.b, bar.b, 1) << x << ", " << y;
          EXPECT_NEAR(p.g, bar.g, 1) << x << ", " << y;
          EXPECT_NEAR(p.r, bar.r, 1) << x << ", " << y;
        } else if (c.middleBlack) {
          EXPECT_EQ(p, black) << x << ", " << y;
        } else {
          EXPECT_GT(p.sum(), 3 * 20) << x << ", " << y;
        }
      }
    }
    for (int y : {10, 40, 64, 100, 116}) {
      const Pixel p = pixelAt(bytes, kSide, 64, y);
      if (c.middleBlack) {
        EXPECT_EQ(p, black) << "row " << y;
      } else {
        EXPECT_GT(p.sum(), 3 * 20) << "row " << y;
      }
    }
  }
}

TEST_F(FrameLoopTest, WithoutTheWaterPlaneOnlyTheWaterChanges) {
  // Water above the table top covers the middle of the picture.
  world->palette.waterLevelY = 0.3f;
  world->waterPlane = true;
  const auto withWater = offscreen(96, 64);
  world->waterPlane = false;
  const auto withoutWater = offscreen(96, 64);
  ASSERT_EQ(withWater.size(), withoutWater.size());
  // The sky rows are untouched.
  EXPECT_TRUE(std::equal(withWater.begin(), withWater.begin() + 96 * 8 * 4, withoutWater.begin()));
  // Where the table was, deep water now shows.
  const MeanColour water = meanOver(withWater, 96, 24, 44, 72, 60);
  const MeanColour table = meanOver(withoutWater, 96, 24, 44, 72, 60);
  EXPECT_GT(std::abs(water.r - table.r) + std::abs(water.b - table.b), 20.0)
      << "water " << water.r << "/" << water.b << ", table " << table.r << "/" << table.b;
}

TEST_F(FrameLoopTest, MeshInstancesAreDrawnAndStemsWithoutAMeshAreSkipped) {
  const auto empty = offscreen(96, 64);
  world->fillScene = [](VistrelSceneBuilder& scene) {
    for (int i = 0; i < 5; ++i) {
      scene.push(kBlockStem,
                 VistrelSceneBuilder::trs({-4.0f + 2.0f * static_cast<float>(i), 0.0f, 4.0f}, 0.3f,
                                          {1.2f, 2.5f, 1.2f}),
                 {0.2f, 0.5f, 1.0f}, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, 0.1f);
    }
    for (int i = 0; i < 3; ++i) {
      scene.push(kMissingStem, float4x4::identity(), {1, 1, 1}, -1, 0, 0, 0, 0, 0, 1, 1, 0);
    }
    scene.addPointLight({0.0f, 2.5f, 5.0f}, 9.0f, {1.0f, 0.6f, 0.3f}, 2.0f);
  };
  const auto blocks = offscreen(96, 64);
  ASSERT_EQ(renderer->lastDrawItems().size(), 1u);
  EXPECT_EQ(renderer->lastDrawItems()[0].instanceCount, 5u);
  EXPECT_EQ(renderer->lastDrawItems()[0].firstInstance, 0u);
  EXPECT_EQ(renderer->lastDrawItems()[0].mesh, sharedGpu().vault->mesh(kBlockStem).get());
  // The tinted blocks stand in front of the table.
  const MeanColour before = meanOver(empty, 96, 20, 28, 76, 44);
  const MeanColour after = meanOver(blocks, 96, 20, 28, 76, 44);
  EXPECT_GT(std::abs(after.b - before.b) + std::abs(after.r - before.r), 15.0);
}

TEST_F(FrameLoopTest, PointLightsReachOnlyWithinTheirRadiusAndNoMoreThanSixteenAreUsed) {
  // Without water, whose glints take every light at any distance, a light that reaches nothing
  // leaves the frame as it is.
  world->waterPlane = false;
  const VistrelPointLightGPU outOfReach{{0.0f, 2.0f, -40.0f, 1.0f}, {1.0f, 0.5f, 0.2f, 50.0f}};
  const VistrelPointLightGPU nearTable{{0.0f, 1.5f, 6.0f, 10.0f}, {1.0f, 0.5f, 0.2f, 6.0f}};
  struct Case {
    const char* what;
    std::vector<VistrelPointLightGPU> lights;
    bool changesFrame;
  };
  std::vector<VistrelPointLightGPU> sixteenFarThenOneNear(16, outOfReach);
  sixteenFarThenOneNear.push_back(nearTable);
  const Case cases[] = {
      {"a light beyond the table's reach", {outOfReach}, false},
      {"sixteen far lights and a seventeenth near one", sixteenFarThenOneNear, false},
      {"a light over the table", {nearTable}, true},
      {"the near light among the first sixteen", {outOfReach, nearTable}, true},
  };
  const auto dark = offscreen(96, 64);
  for (const Case& c : cases) {
    world->fillScene = [&c](VistrelSceneBuilder& scene) { scene.pointLights = c.lights; };
    const auto lit = offscreen(96, 64);
    ASSERT_EQ(lit.size(), dark.size());
    EXPECT_EQ(!std::equal(lit.begin(), lit.end(), dark.begin()), c.changesFrame) << c.what;
  }
}

TEST_F(FrameLoopTest, NumberedTilesWearTheirNumberFromTheAtlasOnTheirTopFace) {
  // Straight down onto one wide, flat block; screen up is world -z, so the number reads upright.
  world->camera.eye = {0.0f, 9.0f, 0.0f};
  world->camera.target = {0.0f, 0.0f, 0.0f};
  world->camera.up = {0.0f, 0.0f, -1.0f};
  world->camera.focusDistanceM = 9.0f;
  world->waterPlane = false;
  struct Case {
    float animMode;
    float number;
    const char* ink;  // "red", "gold", "brown" or "none"
  };
  const Case cases[] = {
      {10.0f, 6.0f, "red"},   {10.0f, 8.0f, "red"},    {10.0f, 100.0f, "gold"},
      {10.0f, 7.0f, "brown"}, {10.0f, 44.0f, "brown"}, {0.0f, 6.0f, "none"},  // not a numbered tile
      {9.0f, 6.0f, "none"},                                                   // a mode value of 9.5 or less
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.animMode) + ", number " + std::to_string(c.number));
    world->fillScene = [&c](VistrelSceneBuilder& scene) {
      scene.push(kBlockStem, VistrelSceneBuilder::trs({0.0f, 0.0f, 0.0f}, 0.0f, {4.0f, 0.2f, 4.0f}),
                 {0.9f, 0.9f, 0.9f}, 0.6f, c.animMode, c.number, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    };
    const auto bytes = offscreen(96, 96);
    ASSERT_FALSE(bytes.empty());
    // Pixels of the top face's middle that look like each ink; the bare face is a light grey near
    // (217, 212, 210), the inks come out near (218, 131, 118) red, (223, 209, 133) gold and
    // (135, 110, 91) brown.
    int red = 0, gold = 0, dark = 0;
    for (int y = 30; y < 66; ++y) {
      for (int x = 30; x < 66; ++x) {
        const Pixel p = pixelAt(bytes, 96, x, y);
        red += p.r > p.g + 50 && p.r > p.b + 50 && p.g < p.b + 30;
        gold += p.r > p.b + 50 && p.g > p.b + 35;
        dark += p.sum() < 3 * 140;
      }
    }
    const std::string ink = c.ink;
    EXPECT_EQ(red > 40, ink == "red") << "red " << red;
    EXPECT_EQ(gold > 40, ink == "gold") << "gold " << gold;
    EXPECT_EQ(dark > 40, ink == "brown") << "dark " << dark;
  }
}

TEST_F(FrameLoopTest, FramesThatCannotBeRenderedAreClearedNotShownStale) {
  // A drawable size no texture can have leaves the frame without targets.
  TextureView view(device(), 64, 48);
  view.reportedWidth = 1e7;
  view.reportedHeight = 1e7;
  view.fill(0xAB);
  const auto bytes = drawAndRead(view);
  EXPECT_FALSE(renderer->liveTargets().complete());
  EXPECT_EQ(world->populateCalls, 0);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(pixelAt(bytes, 64, x, y), (Pixel{0, 0, 0, 255})) << x << ", " << y;
    }
  }
  // Once the drawable has a size again, frames render.
  view.reportedWidth = 64;
  view.reportedHeight = 48;
  const auto rendered = drawAndRead(view);
  EXPECT_TRUE(renderer->liveTargets().complete());
  EXPECT_GT(meanOver(rendered, 64, 0, 0, 64, 8).brightness(), 20.0);
}

TEST_F(FrameLoopTest, NoFrameWritesAnInstanceSlotThatAFrameOnTheGpuStillReads) {
  // Every encode checks the slot it is about to fill: the one just behind the ring index.
  int encodes = 0;
  int busySlots = 0;
  int framesAlreadyInFlight = 0;
  world->fillScene = [&](VistrelSceneBuilder& scene) {
    ++encodes;
    const auto slot = static_cast<std::size_t>((renderer->frameRingIndex() + 2) % 3);
    if (renderer->isRingInUse(slot)) {
      ++busySlots;
    }
    framesAlreadyInFlight += static_cast<int>(renderer->framesInFlight());
    scene.push(kBlockStem, float4x4::identity(), {1, 1, 1}, -1, 0, 0, 0, 0, 0, 1, 1, 0);
  };
  // Large live frames keep the GPU busy; offscreen frames in between advance the ring without
  // taking a frame slot.
  TextureView view(device(), 1280, 720);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i) {
      renderer->draw(view);
    }
    ASSERT_TRUE(renderer->renderOffscreenRetinaFrame(64, 64).image.has_value());
  }
  device().waitUntilIdle();
  EXPECT_EQ(encodes, 12);
  EXPECT_EQ(busySlots, 0);
  if (framesAlreadyInFlight == 0) {
    std::cout << "note: the GPU finished every frame before the next one began, so no slot was ever busy\n";
  }
}

}  // namespace
}  // namespace rendertest
