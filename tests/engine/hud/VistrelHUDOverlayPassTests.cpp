// The HUD overlay pass on the real headless device: the painted HUD lands over the 3D frame as
// premultiplied alpha, and a frame with nothing behind the HUD is cleared first.

#include <gtest/gtest.h>

#include "engine/hud/VistrelHUDOverlayPass.h"
#include "engine/render/RenderTestSupport.h"

namespace {

using rendertest::Pixel;
namespace gpu = platform::gpu;

Pixel composite(rendertest::TextureView& target, VistrelHUDOverlayPass& pass, bool clearFirst, int x, int y) {
  auto queue = rendertest::sharedGpu().device->makeCommandQueue();
  auto commands = queue->makeCommandBuffer();
  pass.encode(*commands, *target.texture, clearFirst);
  commands->commit();
  commands->waitUntilCompleted();
  return rendertest::pixelAt(target.read(), 8, x, y);
}

TEST(VistrelHUDOverlayPass, BlendsTheHUDAsPremultipliedAlphaAndClearsAnEmptyStage) {
  RENDERTEST_REQUIRE_GPU();
  VistrelHUDOverlayPass pass(rendertest::sharedGpu().device);
  ASSERT_TRUE(pass.isReady());
  rendertest::TextureView target(*rendertest::sharedGpu().device, 8, 8);

  // Nothing painted yet: the frame stays as drawn, or takes the empty-stage colour when cleared.
  target.fill(200);
  EXPECT_EQ(composite(target, pass, false, 4, 4), (Pixel{200, 200, 200, 200}));
  const Pixel empty = composite(target, pass, true, 4, 4);
  EXPECT_EQ(empty.r, 13);
  EXPECT_EQ(empty.g, 20);
  EXPECT_EQ(empty.b, 26);

  // Left half: red at half coverage (premultiplied); right half: clear.
  platform::canvas::Bitmap hud(8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = hud.data() + (y * 8 + x) * 4;
      p[0] = 0, p[1] = 0, p[2] = 128, p[3] = 128;
    }
  }
  pass.upload(hud);
  target.fill(200);
  const Pixel covered = composite(target, pass, false, 1, 4);
  EXPECT_NEAR(covered.r, 128 + 200 * 127 / 255, 2);
  EXPECT_NEAR(covered.g, 200 * 127 / 255, 2);
  EXPECT_EQ(composite(target, pass, false, 6, 4), (Pixel{200, 200, 200, 200}));
}

}  // namespace
