// Renderer set-up on a real headless device: it succeeds with the embedded shader source and fails
// cleanly, printing nothing, for each kind of broken input.

#include <string>

#include "RenderTestSupport.h"

namespace rendertest {
namespace {

// Builds renderers from the shared GPU device and vault plus a fake world, then checks either the
// plain state of a new renderer or that broken input gives a null pointer. The fixture's make()
// passes replacement shader text through the setup struct, while tests that want the embedded text
// call the renderer's factory without it. Because the device is reused after failed builds, a
// failure must leave it able to build again. The sampler and shadow tests build no renderer and
// compare plain values and text instead.
class RendererSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { RENDERTEST_REQUIRE_GPU(); }

  std::shared_ptr<VistrelMetal4Renderer> make(std::string_view source) {
    VistrelRendererSetup setup;
    setup.shaderSource = source;
    return VistrelMetal4Renderer::make(sharedGpu().device, world, sharedGpu().vault, setup);
  }

  // GoogleTest constructs a new fixture for each test, so the call counters of this world start
  // afresh every time.
  std::shared_ptr<enginetest::FakeWorld> world = tableWorld();
};

TEST_F(RendererSetupTest, TheEmbeddedShadersBuildEveryPipelineOnThisDevice) {
  testing::internal::CaptureStderr();
  auto renderer = VistrelMetal4Renderer::make(sharedGpu().device, world, sharedGpu().vault);
  // Reading the text also ends the capture, so it comes before the first assertion: a fatal one
  // would return with stderr still redirected.
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_NE(renderer, nullptr) << sharedGpu().device->info().renderer;
  EXPECT_EQ(printed, "");
  EXPECT_EQ(renderer->device(), sharedGpu().device);
  EXPECT_NE(renderer->commandQueue(), nullptr);
  EXPECT_EQ(renderer->world(), world);
  EXPECT_EQ(renderer->vault(), sharedGpu().vault);
  // The plain state of a fresh renderer.
  EXPECT_FALSE(renderer->onFrameStep);
  EXPECT_EQ(renderer->lastRenderFrameMs(), 0.0);
  EXPECT_EQ(renderer->smoothedFPS(), 120.0);
  EXPECT_EQ(renderer->frameRingIndex(), 0);
  EXPECT_FALSE(renderer->liveTargets().complete());
  EXPECT_EQ(renderer->liveTargets().cachedTargetWidth, 0);
  EXPECT_EQ(renderer->framesInFlight(), 0u);
  // Set-up reads only the palette of the world.
  EXPECT_EQ(world->populateCalls, 0);
  EXPECT_TRUE(world->stepDts.empty());
}

TEST_F(RendererSetupTest, BrokenShaderSourcesGiveNoRendererAndPrintNothing) {
  const std::string embedded(vistrelShaderSource());
  auto without = [&](const std::string& entry) {
    std::string source = embedded;
    // The search text has to match the shader's spelling exactly, empty parameter list included.
    // The body stays in place, so these cases lack a name but gain no syntax error.
    const std::string definition = "void " + entry + "()";
    const auto at = source.find(definition);
    EXPECT_NE(at, std::string::npos) << entry;
    source.replace(at, definition.size(), "void renamed_" + entry + "()");
    return source;
  };
  struct Case {
    std::string what;
    std::string source;
  };
  const Case cases[] = {
      {"a syntax error", embedded + "\nthis is not GLSL;\n"},
      {"a type error in the fragment stage",
       std::string(embedded).insert(embedded.rfind("#endif"),
                                    "void broken() { vec3 x = 1.0 + vec2(0.0); }\n")},
      {"an empty source", ""},
      {"no composite function", without("fs_cinema_dof_bloom_composite")},
      {"no shadow function", without("vs_vistrel_shadow")},
      {"no water function", without("fs_vistrel_water_hdr")},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const auto renderer = make(c.source);
    // GoogleTest allows one capture per stream at a time, so both end before the next round, and
    // before the expectations so that their failure messages are not swallowed.
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(renderer, nullptr) << c.what;
    EXPECT_EQ(errors, "") << c.what;
    EXPECT_EQ(output, "") << c.what;
  }
  // The same device still builds a good renderer afterwards.
  EXPECT_NE(make(embedded), nullptr);
}

TEST_F(RendererSetupTest, MissingDeviceWorldOrVaultGiveNoRenderer) {
  EXPECT_EQ(VistrelMetal4Renderer::make(nullptr, world, sharedGpu().vault), nullptr);
  EXPECT_EQ(VistrelMetal4Renderer::make(sharedGpu().device, nullptr, sharedGpu().vault), nullptr);
  EXPECT_EQ(VistrelMetal4Renderer::make(sharedGpu().device, world, nullptr), nullptr);
  VistrelRendererSetup noClock;
  // Device, world and vault are all valid in this call, which leaves the null clock as the only
  // reason for a refusal.
  noClock.clock = nullptr;
  EXPECT_EQ(VistrelMetal4Renderer::make(sharedGpu().device, world, sharedGpu().vault, noClock), nullptr);
}

TEST(VistrelRendererSamplers, DetailTexturesAreFilteredEightfoldExceptOnTheSoftwareRasteriser) {
  // The empty name expects 8, so a driver that reports nothing is treated like hardware.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 1},
      {"AMD Radeon RX 6800 (radeonsi, navi21, LLVM 15.0.6, DRM 3.49, 6.1.0)", 8},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 8},
      {"", 8},
  };
  for (const auto& [name, anisotropy] : cases) {
    EXPECT_EQ(vistrelDetailSamplerAnisotropy(name), anisotropy) << name;
  }
}

TEST_F(RendererSetupTest, TheShaderSourceFiltersItsShadowsForTheShadowMapItIsGiven) {
  // The soft-shadow kernel's radius is written in texels of the map the renderer makes.
  const std::string source(vistrelShaderSource());
  // The literal must match character for character: a size of 2048, say, would need "= 2048.0;" in
  // the shader. Changing the C++ constant alone fails here.
  EXPECT_NE(source.find("const float kShadowMapSize = " + std::to_string(kVistrelShadowMapSize) + ".0;"),
            std::string::npos);
}

}  // namespace
}  // namespace rendertest
