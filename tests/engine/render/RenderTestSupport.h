#pragma once

// Shared pieces of the renderer tests: one real headless device and one small real vault for the
// whole test program (the texture bank's GPU synthesis is the slow part of a vault), a render view
// over a plain texture, a fake world set up to look at the table, and pixel helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/FakeWorld.h"
#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/vault/VHMSFormat.h"
#include "engine/vault/VaultTestSupport.h"
#include "engine/vault/VistrelMeshVault.h"
#include "game/GloamholdWorld.h"
#include "platform/canvas/Png.h"
#include "platform/foundation/Clock.h"
#include "platform/gpu/Gpu.h"
#include "support/ScratchVault.h"

namespace rendertest {

namespace gpu = platform::gpu;

inline constexpr const char* kBlockStem = "Test_Block";
inline constexpr const char* kMissingStem = "Test_NotInTheVault";

// A unit cube standing on y = 0, one colour, flat faces.
inline std::vector<std::uint8_t> blockMesh() {
  std::vector<VHMSVertex> vertices;
  std::vector<std::uint32_t> triangles;
  const float3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const float3& n : normals) {
    // Two axes across the face, chosen so the corners go round the face.
    const float3 u = std::abs(n.y) > 0.5f ? float3{1, 0, 0} : float3{0, 1, 0};
    const float3 v = cross(n, u);
    const auto base = static_cast<std::uint32_t>(vertices.size());
    const float2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const float2& c : corners) {
      VHMSVertex vertex;
      vertex.position = n * 0.5f + u * (0.5f * c.x) + v * (0.5f * c.y) + float3{0, 0.5f, 0};
      vertex.normal = n;
      vertex.uv = {c.x * 0.5f + 0.5f, c.y * 0.5f + 0.5f};
      vertex.color = {0.8f, 0.75f, 0.7f};
      vertex.packedMaterial = packVHMSMaterial(0.6f, 0.0f, false);
      vertices.push_back(vertex);
    }
    triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  return *encodeVHMSVersion2(vertices, triangles);
}

// The device and vault every renderer test shares; none when this machine has no GL driver.
struct SharedGpu {
  std::shared_ptr<gpu::Device> device;
  std::unique_ptr<vaulttest::TempFolder> folder;
  std::shared_ptr<VistrelMeshVault> vault;
};

// A vault over `spec` in a fresh scratch folder whose vault folder holds `vaultFiles` (put there
// before the vault is made).
inline void makeVault(SharedGpu& made, const VistrelVaultSpec& spec,
                      const std::function<void(const test_support::ScratchVault&)>& vaultFiles) {
  made.folder = std::make_unique<vaulttest::TempFolder>();
  const auto scratch = test_support::scratchVault(made.folder->path(), spec);
  vaultFiles(scratch);
  made.vault = std::make_shared<VistrelMeshVault>(made.device, scratch.spec, scratch.folders);
}

inline SharedGpu& sharedGpu() {
  static SharedGpu shared = [] {
    SharedGpu made;
    made.device = gpu::createHeadlessDevice();
    if (!made.device) {
      return made;
    }
    VistrelVaultSpec spec;
    spec.vaultSubfolderName = "RenderTestVault";
    spec.pakFilename = "render_test.vhpak";
    spec.bespokeStems = {kBlockStem};
    makeVault(made, spec, [](const test_support::ScratchVault& scratch) {
      vaulttest::writeBytes(scratch.folder() / (std::string(kBlockStem) + ".vhmesh"), blockMesh());
    });
    return made;
  }();
  return shared;
}

// The vault folder the build generates for the game (tools/vaultbuilder) beside the application.
inline std::filesystem::path generatedVaultFolder() {
  return test_support::generatedVaultFolder(GloamholdWorld::vaultSpec());
}

// The game's own vault over a copy of the generated meshes, on the shared device; no vault when the
// build has not generated them.
inline SharedGpu& dungeonGpu() {
  static SharedGpu shared = [] {
    SharedGpu made;
    made.device = sharedGpu().device;
    if (!made.device || !std::filesystem::is_directory(generatedVaultFolder())) {
      return made;
    }
    makeVault(made, GloamholdWorld::vaultSpec(),
              [](const test_support::ScratchVault& scratch) { test_support::copyGeneratedVault(scratch); });
    return made;
  }();
  return shared;
}

// Fails the test where a GL driver is installed but no device could be made; skips only where the
// machine has no GL driver at all.
#define RENDERTEST_REQUIRE_GPU()                                                                    \
  do {                                                                                              \
    if (!::rendertest::sharedGpu().device && ::vaulttest::noGlDriverInstalled()) {                  \
      GTEST_SKIP() << "no EGL driver is installed on this machine, so no GL device can exist";      \
    }                                                                                               \
    ASSERT_NE(::rendertest::sharedGpu().device, nullptr) << "an EGL driver is installed but no GL " \
                                                            "4.5 headless device could be made";    \
  } while (0)

// A render view over a plain bgra8 texture, standing in for a window's drawable.
class TextureView final : public VistrelRenderView {
 public:
  TextureView(gpu::Device& device, std::uint32_t width, std::uint32_t height)
      : reportedWidth(width), reportedHeight(height) {
    gpu::TextureDescriptor desc;
    desc.format = gpu::PixelFormat::bgra8Unorm;
    desc.width = width;
    desc.height = height;
    desc.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
    texture = device.makeTexture(desc);
  }

  double drawableWidth() const override { return reportedWidth; }
  double drawableHeight() const override { return reportedHeight; }
  std::optional<VistrelViewDrawable> currentDrawable() override {
    ++drawableRequests;
    if (!hasDrawable) {
      return std::nullopt;
    }
    return VistrelViewDrawable{texture, nullptr};
  }

  // Fills the texture with one byte value, to tell later whether a frame wrote it.
  void fill(std::uint8_t value) {
    std::vector<std::uint8_t> bytes(std::size_t{texture->width()} * texture->height() * 4, value);
    texture->replaceRegion({0, 0, texture->width(), texture->height()}, 0, 0, bytes, texture->width() * 4);
  }

  // The texture's bytes, B, G, R, A, rows top first.
  std::vector<std::uint8_t> read() const {
    std::vector<std::uint8_t> bytes(std::size_t{texture->width()} * texture->height() * 4, 0);
    texture->getBytes(bytes, texture->width() * 4, {0, 0, texture->width(), texture->height()}, 0, 0);
    return bytes;
  }

  std::shared_ptr<gpu::Texture> texture;
  double reportedWidth;
  double reportedHeight;
  bool hasDrawable = true;
  int drawableRequests = 0;
};

// A fake world looking at the table from the front and slightly above: sky in the top rows,
// table in the middle and bottom. Its clock stands still, so frames repeat exactly.
inline std::shared_ptr<enginetest::FakeWorld> tableWorld() {
  auto world = enginetest::FakeWorld::make();
  world->elapsed = 3.25f;
  world->camera.eye = {0.0f, 4.0f, 16.0f};
  world->camera.target = {0.0f, 1.0f, 0.0f};
  world->camera.focalLengthMm = 32.0f;
  world->camera.focusDistanceM = 16.0f;
  world->palette.sunDirection = {0.4f, 0.7f, 0.3f};
  world->palette.sunRadiance = {2.2f, 2.0f, 1.8f};
  world->palette.skyZenith = {0.10f, 0.22f, 0.70f};
  world->palette.skyHorizon = {0.45f, 0.50f, 0.62f};
  world->palette.waterLevelY = -0.6f;
  world->palette.starlightFactor = 0.0f;
  world->palette.exposure = 1.0f;
  world->palette.godRayStrength = 0.0f;
  world->palette.mistDensity = 0.005f;
  world->palette.tableInnerTint = {0.55f, 0.40f, 0.28f};
  world->palette.tableOuterTint = {0.30f, 0.30f, 0.30f};
  return world;
}

// B, G, R and the fourth byte of one pixel of BGRA/BGRX bytes, rows top first.
struct Pixel {
  int b = 0, g = 0, r = 0, a = 0;
  int sum() const { return b + g + r; }
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "(B " << p.b << ", G " << p.g << ", R " << p.r << ", X " << p.a << ")";
}

inline Pixel pixelAt(std::span<const std::uint8_t> bytes, int width, int x, int y) {
  const std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Mean of each channel over a rectangle.
struct MeanColour {
  double b = 0, g = 0, r = 0;
  double brightness() const { return (b + g + r) / 3.0; }
};

inline MeanColour meanOver(std::span<const std::uint8_t> bytes, int width, int x0, int y0, int x1, int y1) {
  MeanColour mean;
  double count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Pixel p = pixelAt(bytes, width, x, y);
      mean.b += p.b;
      mean.g += p.g;
      mean.r += p.r;
      ++count;
    }
  }
  if (count > 0) {
    mean.b /= count;
    mean.g /= count;
    mean.r /= count;
  }
  return mean;
}

inline std::filesystem::path artifactPath(const std::string& name) {
  std::filesystem::create_directories(GLOAM_TEST_ARTIFACTS_DIR);
  return std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / name;
}

}  // namespace rendertest
