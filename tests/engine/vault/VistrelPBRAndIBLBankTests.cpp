// The texture bank on a real device: material texels against the formulas computed here on the CPU,
// the procedural sky's stated texel, and panoramas from the vault and asset-pack folders.

#include <cmath>

#include "VaultTestSupport.h"
#include "engine/vault/VistrelPBRAndIBLBank.h"
#include "platform/canvas/Png.h"
#include "platform/gpu/Half.h"

namespace vaulttest {
namespace {

namespace gpu = platform::gpu;

// The material formulas, written out independently of the kernel in single precision.
namespace reference {

// Uses floor rather than truncation, so a negative input also wraps upwards: fract(-0.25) is 0.75.
float fract(float x) { return x - std::floor(x); }
float mixf(float a, float b, float t) { return a + (b - a) * t; }
float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
float smooth(float e0, float e1, float x) {
  // The edges may be given in falling order, as the crack in slice 0 does: smooth(0.05, 0, x) is 1
  // at x = 0, 0.5 at x = 0.025 and 0 from x = 0.05 on.
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
// The result takes the sign of y, unlike std::fmod: modf(-1, 12) is 11. Cells left of the first
// one therefore wrap to the last.
float modf(float x, float y) { return x - y * std::floor(x / y); }

// Hashes a lattice point and a seed to a repeatable value from 0 up to 1. Each fract throws away
// the leading digits and so magnifies rounding differences, which is why the arithmetic stays in
// float. The point (0, 0) gives 0 for every seed.
float h21(float qx, float qy, float seed) {
  const float kx = 127.1f + 13.7f * seed;
  const float ky = 311.7f + 7.3f * seed;
  float px = fract(qx * kx);
  float py = fract(qy * ky);
  const float d = px * (px + 34.23f) + py * (py + 34.23f);
  px += d;
  py += d;
  return fract(px * py);
}

// Blends the hashes of the four lattice points around (u, v). The lattice index wraps at per, so
// the pattern repeats without a seam: with per = 12, the cell at index 11 has index 0 as its right
// neighbour.
float noiseTile(float u, float v, float per, float seed) {
  const float Px = u * per, Py = v * per;
  const float Ix = std::floor(Px), Iy = std::floor(Py);
  float Fx = fract(Px), Fy = fract(Py);
  // The fade has zero slope at both ends, so neighbouring cells join without a crease.
  Fx = Fx * Fx * (3.0f - 2.0f * Fx);
  Fy = Fy * Fy * (3.0f - 2.0f * Fy);
  // Adding 100 * per is a whole number of periods and leaves the wrapped index unchanged.
  const float I0x = modf(Ix + 100.0f * per, per), I0y = modf(Iy + 100.0f * per, per);
  const float I1x = modf(Ix + 1.0f + 100.0f * per, per), I1y = modf(Iy + 1.0f + 100.0f * per, per);
  const float a = h21(I0x, I0y, seed), b = h21(I1x, I0y, seed), c = h21(I0x, I1y, seed),
              d = h21(I1x, I1y, seed);
  return mixf(mixf(a, b, Fx), mixf(c, d, Fx), Fy);
}

// Sums four octaves with weights 0.5, 0.25, 0.125 and 0.0625, so the result stays below 0.9375.
// The period doubles each time, for instance 12, 24, 48, 96, and whole periods keep every octave
// tileable. The seed shift stops the octaves from repeating one pattern.
float fbmTile(float u, float v, float per, float seed) {
  float sum = 0.0f;
  for (int k = 0; k < 4; ++k) {
    sum += std::pow(0.5f, static_cast<float>(k + 1)) *
           noiseTile(u, v, per * std::pow(2.0f, static_cast<float>(k)), seed + 1.7f * static_cast<float>(k));
  }
  return sum;
}

float voronoiCell(float u, float v, float per, float seed) {
  const float Px = u * per, Py = v * per;
  const float Nx = std::floor(Px), Ny = std::floor(Py);
  const float Fx = fract(Px), Fy = fract(Py);
  // Starts above any squared distance the nine cells can give: an axis differs by less than 1.78,
  // so the sum stays under 6.4.
  float best = 8.0f;
  for (int gy = -1; gy <= 1; ++gy) {
    for (int gx = -1; gx <= 1; ++gx) {
      // The wrapped cell is used only for hashing, so that opposite edges share their points. The
      // distance below uses the unwrapped gx and gy, or a neighbour across the edge would seem a
      // whole tile away.
      const float cx = modf(Nx + static_cast<float>(gx) + 100.0f * per, per);
      const float cy = modf(Ny + static_cast<float>(gy) + 100.0f * per, per);
      // Keeps each point between 0.22 and 0.77 of its cell, away from the borders. The y offset
      // hashes a shifted cell and seed so that it does not follow x.
      const float ox = h21(cx, cy, seed) * 0.55f + 0.22f;
      const float oy = h21(cx + 17.1f, cy + 17.1f, seed + 3.1f) * 0.55f + 0.22f;
      const float rx = static_cast<float>(gx) + ox - Fx, ry = static_cast<float>(gy) + oy - Fy;
      best = std::min(best, rx * rx + ry * ry);
    }
  }
  return std::sqrt(best);
}

float heightAt(float u, float v, int slice) {
  switch (slice) {
    case 0: {
      const float rock = 0.65f * fbmTile(u, v, 12, 1) + 0.35f * noiseTile(u, v, 48, 2);
      // The crack is strongest where the noise equals 0.5 and is gone once it differs by 0.05,
      // which draws thin lines along that contour.
      const float crack = smooth(0.05f, 0.0f, std::fabs(fbmTile(u, v, 6, 7) - 0.5f));
      return clamp01(rock - 0.42f * crack);
    }
    case 1: {
      const float d = voronoiCell(fract(u + 0.5f * v), fract(1.35f * v), 20, 4);
      const float dome = clamp01(1.0f - 1.45f * d);
      // Needs no clamp: the two terms add up to at most 0.85 + 0.12 = 0.97. The dome reaches 0
      // once d is about 0.69.
      return 0.85f * std::pow(dome, 0.65f) + 0.12f * noiseTile(u, v, 64, 5);
    }
    case 2: {
      // The sine runs through 21 full periods over v from 0 to 1, bent by the noise and then
      // mapped from -1..1 to 0..1.
      const float grain = 0.5f * std::sin(3.14159f * (42.0f * v + 3.2f * fbmTile(u, v, 8, 9))) + 0.5f;
      const float pores = noiseTile(16.0f * u, 96.0f * v, 32, 3);
      return clamp01(0.55f * grain + 0.45f * pores);
    }
    default: {
      const float hammer = 1.0f - 0.45f * voronoiCell(u, v, 18, 11);
      const float brush = 0.25f * noiseTile(64.0f * u, 8.0f * v, 32, 13);
      return clamp01(0.75f * hammer + brush);
    }
  }
}

struct Texel {
  float albedo[4], normal[4], orm[4];
};

Texel at(int x, int y, int slice) {
  const float size = 512.0f;
  // Samples at the texel's centre, so x = 0 gives u = 0.5 / 512.
  const float u = (static_cast<float>(x) + 0.5f) / size, v = (static_cast<float>(y) + 0.5f) / size;
  const float hc = heightAt(u, v, slice);
  // At x = 511 the neighbour would lie at 512.5 / 512; fract brings it back to 0.5 / 512, the
  // centre of column 0.
  const float hx = heightAt(fract(u + 1.0f / size), v, slice);
  const float hy = heightAt(u, fract(v + 1.0f / size), slice);
  const float s = slice == 1 ? 4.0f : 2.8f;
  // A forward difference: when the height falls towards +x, hc - hx is positive and the normal
  // leans that way. The factor s sets how steep the relief looks.
  float n[3] = {(hc - hx) * s, (hc - hy) * s, 1.0f};
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (float& c : n) c /= length;
  const float ao = clamp01(0.58f + 0.42f * hc);
  struct Row {
    float low[3], high[3], rough0, rough1, metallic;
  };
  // Some high colours exceed 1, such as 1.05, so the mixed albedo is clamped before it is compared
  // with an 8-bit texel. The second roughness is the one at full height and is the lower in every
  // row.
  const Row rows[4] = {{{0.72f, 0.69f, 0.63f}, {0.98f, 0.95f, 0.90f}, 0.72f, 0.46f, 0.03f},
                       {{0.52f, 0.54f, 0.50f}, {1.05f, 1.04f, 1.00f}, 0.48f, 0.16f, 0.14f},
                       {{0.64f, 0.45f, 0.30f}, {1.02f, 0.88f, 0.72f}, 0.36f, 0.18f, 0.04f},
                       {{0.84f, 0.78f, 0.68f}, {1.04f, 1.00f, 0.94f}, 0.32f, 0.14f, 0.48f}};
  const Row& row = rows[slice];
  // Only the colour of slice 1 uses the contrast curve; its roughness still follows the raw
  // height.
  const float t = slice == 1 ? smooth(0.15f, 0.85f, hc) : hc;
  Texel texel{};
  for (int c = 0; c < 3; ++c) {
    texel.albedo[c] = clamp01(mixf(row.low[c], row.high[c], t));
    // Packs a component from -1..1 into 0..1, so a flat normal (0, 0, 1) is stored as (0.5, 0.5,
    // 1).
    texel.normal[c] = 0.5f * n[c] + 0.5f;
  }
  texel.albedo[3] = texel.normal[3] = texel.orm[3] = 1.0f;
  texel.orm[0] = ao;
  texel.orm[1] = mixf(row.rough0, row.rough1, hc);
  texel.orm[2] = row.metallic;
  return texel;
}

}  // namespace reference

class BankTest : public GpuFixture {
 protected:
  std::shared_ptr<VistrelPBRAndIBLBank> makeBank() {
    // Neither folder exists unless a test writes into it, so by default the bank finds no
    // panorama.
    auto bank = VistrelPBRAndIBLBank::make(device, *queue, vault.path() / "vault", vault.path() / "pack");
    // EXPECT reports a null bank but still returns it, so each test asserts again before using it.
    EXPECT_NE(bank, nullptr);
    return bank;
  }

  static std::vector<std::uint8_t> slice(const gpu::Texture& texture, std::uint32_t level, std::uint32_t z) {
    const std::uint32_t w = texture.widthAtLevel(level), h = texture.heightAtLevel(level);
    // Rows are read tightly packed, four bytes to a texel. At level 9 of a 512 texture this is a
    // single texel of four bytes.
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
    EXPECT_TRUE(texture.getBytes(bytes, std::uint64_t{w} * 4, {0, 0, w, h}, level, z));
    return bytes;
  }

  static std::array<float, 4> halfTexel(const gpu::Texture& texture, std::uint32_t x, std::uint32_t y) {
    std::uint16_t halves[4];
    EXPECT_TRUE(
        texture.getBytes(std::span(reinterpret_cast<std::uint8_t*>(halves), 8), 8, {x, y, 1, 1}, 0, 0));
    return {gpu::floatFromHalf(halves[0]), gpu::floatFromHalf(halves[1]), gpu::floatFromHalf(halves[2]),
            gpu::floatFromHalf(halves[3])};
  }

  TempFolder vault;
};

TEST_F(BankTest, MaterialTexelsFollowTheFormulas) {
  auto bank = makeBank();
  ASSERT_NE(bank, nullptr);
  for (const auto* texture : {bank->albedoArray().get(), bank->normalArray().get(), bank->ormArray().get()}) {
    EXPECT_EQ(texture->type(), gpu::TextureType::texture2DArray);
    EXPECT_EQ(texture->width(), 512u);
    EXPECT_EQ(texture->height(), 512u);
    EXPECT_EQ(texture->arrayLength(), 4u);
    // Halving 512 down to 1 takes nine steps, which makes ten levels with the base.
    EXPECT_EQ(texture->mipLevelCount(), 10u);
    EXPECT_EQ(texture->pixelFormat(), gpu::PixelFormat::rgba8Unorm);
  }
  EXPECT_GT(bank->synthesisLatencyMs(), 0.0);

  // Sample points include both edges, where the normal's neighbours wrap to the opposite side.
  const std::pair<int, int> points[] = {{0, 0},    {511, 0},   {0, 511}, {511, 511},
                                        {100, 37}, {256, 300}, {77, 480}};
  int checked = 0;
  for (int z = 0; z < 4; ++z) {
    const auto albedo = slice(*bank->albedoArray(), 0, z);
    const auto normal = slice(*bank->normalArray(), 0, z);
    const auto orm = slice(*bank->ormArray(), 0, z);
    for (auto [x, y] : points) {
      const auto want = reference::at(x, y, z);
      // For the point (100, 37) this is (37 * 512 + 100) * 4 = 76176, the texel's red byte.
      const std::size_t i = (static_cast<std::size_t>(y) * 512 + x) * 4;
      for (int c = 0; c < 4; ++c) {
        // One step of 8-bit quantisation either way, for rounding and the GPU's sin and pow.
        EXPECT_NEAR(albedo[i + c], want.albedo[c] * 255.0f, 1.01f)
            << "albedo slice " << z << " at " << x << "," << y;
        EXPECT_NEAR(normal[i + c], want.normal[c] * 255.0f, 1.01f)
            << "normal slice " << z << " at " << x << "," << y;
        EXPECT_NEAR(orm[i + c], want.orm[c] * 255.0f, 1.01f) << "orm slice " << z << " at " << x << "," << y;
        ++checked;
      }
    }
    // Alpha is 1 everywhere in every map.
    for (std::size_t i = 3; i < albedo.size(); i += 4 * 997) {
      // The loop visits every 997th texel, about 263 in a slice; as 997 is odd, the visited column
      // keeps changing.
      ASSERT_EQ(albedo[i], 255);
      ASSERT_EQ(normal[i], 255);
      ASSERT_EQ(orm[i], 255);
    }
  }
  // Guards against the loops running fewer times than meant: 4 slices, 7 points and 4 channels
  // make 112.
  EXPECT_EQ(checked, 4 * 7 * 4);

  // The mip chain is generated: level 1 averages 2 x 2 texels of level 0, and the 1 x 1 level
  // lands near the slice's mean (each level's rounding adds up along the chain).
  for (int z = 0; z < 4; ++z) {
    const auto base = slice(*bank->ormArray(), 0, z);
    const auto half = slice(*bank->ormArray(), 1, z);
    for (auto [x, y] : {std::pair{10, 10}, std::pair{200, 77}}) {
      double sum = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          sum += base[((static_cast<std::size_t>(2 * y + dy)) * 512 + 2 * x + dx) * 4 + 1];
      // Channel 1 is the roughness, which varies with height, while the metallic channel is
      // constant in a slice and would show nothing about averaging.
      EXPECT_NEAR(half[(static_cast<std::size_t>(y) * 256 + x) * 4 + 1], sum / 4.0, 1.01) << "slice " << z;
    }
    double mean = 0;
    for (std::size_t i = 1; i < base.size(); i += 4) mean += base[i];
    mean /= 512.0 * 512.0;
    const auto top = slice(*bank->ormArray(), 9, z);
    EXPECT_NEAR(top[1], mean, 8.0) << "slice " << z;
  }
}

TEST_F(BankTest, WithoutAPanoramaTheSkyIsProcedural) {
  auto bank = makeBank();
  ASSERT_NE(bank, nullptr);
  const auto& sky = *bank->hdriEnvTexture();
  EXPECT_EQ(sky.width(), 256u);
  EXPECT_EQ(sky.height(), 128u);
  EXPECT_EQ(sky.pixelFormat(), gpu::PixelFormat::rgba16Float);
  const auto corner = halfTexel(sky, 0, 0);
  EXPECT_NEAR(corner[0], 0.677f, 0.001f);
  EXPECT_NEAR(corner[1], 0.786f, 0.001f);
  EXPECT_NEAR(corner[2], 0.324f, 0.001f);
  EXPECT_EQ(corner[3], 1.0f);
  // The glow peaks around (0.32, 0.28): column 82, row 36.
  const auto glow = halfTexel(sky, 82, 36);
  // A value above 1 also shows that the sky keeps its range and is not clamped on its way into the
  // half-float texture.
  EXPECT_GT(glow[0], 4.0f);
}

// A panorama is drawn over 1024 x 512 and linearised; the vault folder wins over the asset pack,
// and an unreadable panorama falls through to the next candidate.
TEST_F(BankTest, PanoramasAreLinearisedAndSearchedInOrder) {
  auto writePanorama = [](const std::filesystem::path& path, std::uint8_t left, std::uint8_t right) {
    platform::canvas::Bitmap image(64, 32);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 64; ++x) {
        // The left half has one grey level and the right half another, so a mirrored or shifted
        // drawing would be noticed.
        const std::uint8_t value = x < 32 ? left : right;
        image.setPixel(x, y, platform::canvas::Color{value / 255.0, value / 255.0, value / 255.0, 1.0});
      }
    }
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(platform::canvas::writePng(path, image));
  };
  const auto vaultSky = vault.path() / "vault" / "Sky_BrinewoodBayV78.png";
  const auto packSky = vault.path() / "pack" / "Sky_BrinewoodBayV78.png";
  writePanorama(vaultSky, 255, 128);
  // The pack's panorama is black, so any bright sample proves that the vault's file was chosen.
  writePanorama(packSky, 0, 0);

  auto bank = makeBank();
  ASSERT_NE(bank, nullptr);
  const auto& sky = *bank->hdriEnvTexture();
  EXPECT_EQ(sky.width(), 1024u);
  EXPECT_EQ(sky.height(), 512u);
  // Column 100 lies well inside the left half and column 900 inside the right, away from column
  // 512 where scaling may blend the two.
  const auto white = halfTexel(sky, 100, 200);
  // White comes out at 3.2 while the grey below is scaled by only 1.15, so bright texels are
  // raised more than mid-tones.
  EXPECT_NEAR(white[0], 3.2f, 0.005f);
  EXPECT_NEAR(white[2], 3.2f, 0.005f);
  EXPECT_EQ(white[3], 1.0f);
  const auto grey = halfTexel(sky, 900, 200);
  // 0.2195 is 128 / 255 raised to the power 2.2.
  EXPECT_NEAR(grey[1], 0.2195f * 1.15f, 0.002f);

  // A damaged panorama in the vault folder: the asset pack's is used.
  writeBytes(vaultSky, {0x89, 'P', 'N', 'G', 1, 2, 3});
  bank = makeBank();
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->hdriEnvTexture()->width(), 1024u);
  // Black at this width identifies the pack's panorama: the procedural sky is 256 wide, and the
  // vault's file would have been white here.
  EXPECT_EQ(halfTexel(*bank->hdriEnvTexture(), 100, 200)[0], 0.0f);
}

}  // namespace
}  // namespace vaulttest
