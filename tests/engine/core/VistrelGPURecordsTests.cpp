#include "engine/core/VistrelGPURecords.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Material inputs followed by the values that must be stored.
struct ClampCase {
  float roughness, metallic, emissive;
  float expectedRoughness, expectedMetallic, expectedEmissive;
};

void PrintTo(const ClampCase& c, std::ostream* os) {
  *os << "roughness " << c.roughness << ", metallic " << c.metallic << ", emissive " << c.emissive;
}

class VertexClamps : public ::testing::TestWithParam<ClampCase> {};

TEST_P(VertexClamps, StoresClampedMaterialAndFixedW) {
  const ClampCase& c = GetParam();
  const VistrelGPUVertex v({1.0f, 2.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, {0.25f, 0.75f}, {0.5f, 0.6f, 0.7f},
                           c.roughness, c.metallic, c.emissive);
  // Positions carry w = 1 and normals w = 0, so a translation in a 4x4 matrix moves the former and
  // leaves the latter alone.
  EXPECT_EQ(v.posAndPad, float4(1.0f, 2.0f, 3.0f, 1.0f));
  EXPECT_EQ(v.normAndPad, float4(0.0f, 1.0f, 0.0f, 0.0f));
  EXPECT_EQ(v.uvRoughMetal.x, 0.25f);
  EXPECT_EQ(v.uvRoughMetal.y, 0.75f);
  EXPECT_EQ(v.uvRoughMetal.z, c.expectedRoughness);
  EXPECT_EQ(v.uvRoughMetal.w, c.expectedMetallic);
  EXPECT_EQ(v.colorAndEm, float4(0.5f, 0.6f, 0.7f, c.expectedEmissive));
}

// Roughness is limited to 0.04 through 1, metallic and emissive to 0 through 1. Values on a bound
// pass unchanged, and infinities end at the nearer bound.
INSTANTIATE_TEST_SUITE_P(Values, VertexClamps,
                         ::testing::Values(ClampCase{0.0f, -1.0f, 5.0f, 0.04f, 0.0f, 1.0f},
                                           ClampCase{2.0f, 2.0f, -3.0f, 1.0f, 1.0f, 0.0f},
                                           ClampCase{0.5f, 0.3f, 0.2f, 0.5f, 0.3f, 0.2f},
                                           ClampCase{0.04f, 0.0f, 1.0f, 0.04f, 0.0f, 1.0f},
                                           // NaN lands on the lower bound rather than reaching the shader.
                                           ClampCase{kNaN, kNaN, kNaN, 0.04f, 0.0f, 0.0f},
                                           ClampCase{-std::numeric_limits<float>::infinity(),
                                                     std::numeric_limits<float>::infinity(), 0.5f, 0.04f,
                                                     1.0f, 0.5f}));

// Arrays of records are what the renderer copies into GPU buffers: n records, exactly n strides.
TEST(VistrelGPURecords, ArraysArePackedWithoutGaps) {
  const std::vector<VistrelGPUVertex> vertices(7);
  const std::vector<VistrelInstanceGPU> instances(5);
  const std::vector<VistrelPointLightGPU> lights(3);
  // Measures from the first element to one past the last, so padding inside or after a record is
  // included.
  const auto span = [](const auto& v) {
    return reinterpret_cast<const std::uint8_t*>(v.data() + v.size()) -
           reinterpret_cast<const std::uint8_t*>(v.data());
  };
  EXPECT_EQ(span(vertices), 64 * 7);
  // A record is 64 bytes of matrix plus three four-float vectors of 16 bytes, 112 in total.
  EXPECT_EQ(span(instances), 112 * 5);
  EXPECT_EQ(span(lights), 32 * 3);
}

// The bytes are little-endian floats in field order, column 0 of a matrix first.
TEST(VistrelGPURecords, InstanceBytesFollowTheFieldOrder) {
  // Every float gets its own position as its value, so a swapped field or a transposed matrix
  // shows up as a wrong number at a known index. Column 2, row 3 holds 11, for example.
  VistrelInstanceGPU instance{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) instance.modelMatrix[c][r] = static_cast<float>(c * 4 + r);
  instance.tintAndRough = {16, 17, 18, 19};
  instance.animParams = {20, 21, 22, 23};
  instance.materialSliceAndScale = {24, 25, 26, 27};
  float lanes[28];
  // The copy below writes sizeof instance bytes into lanes, so the sizes have to agree or it would
  // overrun or leave floats unset.
  static_assert(sizeof lanes == sizeof instance);
  std::memcpy(lanes, &instance, sizeof instance);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(lanes[i], static_cast<float>(i)) << i;

  std::uint8_t first[4];
  std::memcpy(first, &lanes[1], 4);  // 1.0f is 0x3F800000
  // The lowest byte comes first in memory, so 1.0f is stored as 00 00 80 3F.
  EXPECT_EQ(first[0], 0x00);
  EXPECT_EQ(first[3], 0x3F);
}

}  // namespace
