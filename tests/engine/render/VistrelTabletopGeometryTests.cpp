// The renderer's own terrain and water geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/render/VistrelTabletopGeometry.h"

namespace {

// Compares the terrain and water meshes with indices and vertices worked out by hand. This palette
// gives the terrain builder its two tints, which differ in red and green, so a wrong blend shows
// in those channels. The terrain tests number vertices row by row, as row * 57 + column, with x
// growing along the columns and z along the rows. They go from index order through a few worked
// vertices to the height formula over the whole grid, while the water mesh takes no palette and is
// compared exactly.
VistrelEnvironmentPalette palette() {
  VistrelEnvironmentPalette p;
  p.tableInnerTint = {0.5f, 0.4f, 0.3f};
  p.tableOuterTint = {0.1f, 0.2f, 0.3f};
  return p;
}

void expectNear(float3 actual, float3 expected, float tolerance, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TEST(VistrelTabletopGeometry, TerrainIsAFiftySevenSquareGridWithTwoTrianglesPerCell) {
  const VistrelIndexedGeometry terrain = vistrelBuildTerrain(palette());
  // 57 * 57 = 3249 vertices enclose 56 * 56 = 3136 cells, and six indices for each cell make
  // 18816.
  ASSERT_EQ(terrain.vertices.size(), 3249u);
  ASSERT_EQ(terrain.indices.size(), 18816u);
  // The first and the last cell.
  const std::vector<std::uint32_t> first(terrain.indices.begin(), terrain.indices.begin() + 6);
  // The two triangles share the diagonal from 1 to 57 and wind the same way, so both face up.
  EXPECT_EQ(first, (std::vector<std::uint32_t>{0, 57, 1, 1, 57, 58}));
  // This is 3190, the near corner of the last cell; last + 58 = 3248 is the final vertex.
  const std::uint32_t last = 55 * 57 + 55;
  const std::vector<std::uint32_t> tail(terrain.indices.end() - 6, terrain.indices.end());
  EXPECT_EQ(tail, (std::vector<std::uint32_t>{last, last + 57, last + 1, last + 1, last + 57, last + 58}));
  for (std::uint32_t index : terrain.indices) {
    ASSERT_LT(index, 3249u);
  }
}

TEST(VistrelTabletopGeometry, TerrainCentreCornerAndRimVerticesMatchTheirWorkedValues) {
  const VistrelEnvironmentPalette p = palette();
  const VistrelIndexedGeometry terrain = vistrelBuildTerrain(p);
  // The 56 cells span x from -44 to 44 and u from 0 to 12. Column 39 therefore has x = -44 + 88 *
  // 39 / 56 = 17.2857 and u = 8.357.
  struct Case {
    std::uint32_t i, j;
    float3 position;
    float3 colour;
    float roughness;
    float2 uv;
  };
  // The corner has r = 62.2 and y = max(-3.80 + 0.25 sin(-7.04) cos(-7.04), -0.95) = -0.95. Column
  // 56 of row 28 is the rim at x = 44, z = 0: y = max(-2.25 + 0.25 sin(7.04), -0.95) = -0.95.
  const Case cases[] = {
      {28, 28, {0.0f, 0.0f, 0.0f}, p.tableInnerTint, 0.22f, {6.0f, 6.0f}},
      {0, 0, {-44.0f, -0.95f, -44.0f}, p.tableOuterTint, 0.72f, {0.0f, 0.0f}},
      {28, 56, {44.0f, -0.95f, 0.0f}, p.tableOuterTint, 0.72f, {12.0f, 6.0f}},
      // x = z = 0 row, column 39: x = 17.2857, r < 17.5, still flat; t = clamp(0.238, 0, 1).
      {28,
       39,
       {17.2857f, 0.0f, 0.0f},
       p.tableOuterTint + (p.tableInnerTint - p.tableOuterTint) * 0.2381f,
       0.72f - 0.5f * 0.2381f,
       {12.0f * 39.0f / 56.0f, 6.0f}},
  };
  for (const Case& c : cases) {
    const VistrelGPUVertex& v = terrain.vertices[c.i * 57 + c.j];
    const std::string where = "vertex (" + std::to_string(c.i) + ", " + std::to_string(c.j) + ")";
    // The expected numbers are rounded to about four decimals, hence the wider tolerance for
    // positions and colours.
    expectNear(v.posAndPad.xyz(), c.position, 1e-3f, where.c_str());
    EXPECT_EQ(v.posAndPad.w, 1.0f);
    expectNear(v.colorAndEm.xyz(), c.colour, 1e-3f, where.c_str());
    EXPECT_EQ(v.colorAndEm.w, 0.0f) << where;
    EXPECT_NEAR(v.uvRoughMetal.z, c.roughness, 1e-3f) << where;
    EXPECT_NEAR(v.uvRoughMetal.w, 0.05f, 1e-6f) << where;
    EXPECT_NEAR(v.uvRoughMetal.x, c.uv.x, 1e-4f) << where;
    EXPECT_NEAR(v.uvRoughMetal.y, c.uv.y, 1e-4f) << where;
    EXPECT_EQ(v.normAndPad, (float4{0.0f, 1.0f, 0.0f, 0.0f})) << where;
  }
}

TEST(VistrelTabletopGeometry, TerrainSlopesBeyondTheTableAndNeverFallsBelowItsFloor) {
  const VistrelIndexedGeometry terrain = vistrelBuildTerrain(palette());
  for (const VistrelGPUVertex& v : terrain.vertices) {
    const float r = std::hypot(v.posAndPad.x, v.posAndPad.z);
    if (r < kVistrelTerrainFlatRadius) {
      ASSERT_EQ(v.posAndPad.y, 0.0f) << "r = " << r;
    } else {
      // At x = 22, z = 0 the slope gives 4.5 * -0.085 = -0.3825 and the ripple 0.25 * sin(3.52) =
      // -0.0924, so y is about -0.475, still above the floor.
      const float expected = std::max(
          (r - 17.5f) * -0.085f + 0.25f * std::sin(0.16f * v.posAndPad.x) * std::cos(0.16f * v.posAndPad.z),
          -0.95f);
      ASSERT_NEAR(v.posAndPad.y, expected, 1e-5f) << "r = " << r;
      ASSERT_GE(v.posAndPad.y, -0.95f);
    }
  }
}

TEST(VistrelTabletopGeometry, WaterIsOneSquareOfTwoTrianglesAtHeightZero) {
  const VistrelIndexedGeometry water = vistrelBuildWaterPlane();
  ASSERT_EQ(water.vertices.size(), 4u);
  // Both triangles share the diagonal from corner 0 to corner 2 and face up, like the terrain's.
  EXPECT_EQ(water.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));
  const float2 corners[] = {{-64, -64}, {64, -64}, {64, 64}, {-64, 64}};
  const float2 uvs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    const VistrelGPUVertex& v = water.vertices[i];
    // The second component of a corner is its z, not its height.
    EXPECT_EQ(v.posAndPad, (float4{corners[i].x, 0.0f, corners[i].y, 1.0f}));
    EXPECT_EQ(v.normAndPad, (float4{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(v.uvRoughMetal, (float4{uvs[i].x, uvs[i].y, 0.06f, 0.2f}));
    EXPECT_EQ(v.colorAndEm, (float4{0.06f, 0.28f, 0.34f, 0.0f}));
  }
}

}  // namespace

TEST(VistrelTabletopGeometry, TerrainBlocksHoldEveryTriangleOnceAndTheirVerticesInTheirBoxes) {
  const VistrelIndexedGeometry original = vistrelBuildTerrain(palette());
  using Triangle = std::array<std::uint32_t, 3>;
  auto triangles = [](const std::vector<std::uint32_t>& indices, std::size_t first, std::size_t count) {
    std::vector<Triangle> out;
    for (std::size_t i = first; i + 2 < first + count; i += 3) {
      out.push_back({indices[i], indices[i + 1], indices[i + 2]});
    }
    return out;
  };
  for (const std::uint32_t cells : {8u, 7u, 5u, 56u, 100u}) {
    VistrelIndexedGeometry terrain = original;
    const std::vector<VistrelTerrainBlock> blocks = vistrelGroupTerrainIntoBlocks(terrain, cells);
    const std::size_t perSide = (56 + cells - 1) / cells;
    ASSERT_EQ(blocks.size(), perSide * perSide) << cells;
    ASSERT_EQ(terrain.vertices.size(), original.vertices.size());
    std::uint32_t next = 0;
    for (const VistrelTerrainBlock& block : blocks) {
      EXPECT_EQ(block.firstIndex, next) << cells;
      EXPECT_EQ(block.indexCount % 6, 0u);
      next += block.indexCount;
      for (std::uint32_t i = block.firstIndex; i < block.firstIndex + block.indexCount; ++i) {
        const float3 p = terrain.vertices[terrain.indices[i]].posAndPad.xyz();
        ASSERT_TRUE(p.x >= block.box.lo.x && p.y >= block.box.lo.y && p.z >= block.box.lo.z &&
                    p.x <= block.box.hi.x && p.y <= block.box.hi.y && p.z <= block.box.hi.z)
            << cells;
      }
      // A block of whole cells spans (cells) cell widths at most.
      EXPECT_LE(block.box.hi.x - block.box.lo.x, static_cast<float>(cells) * 88.0f / 56.0f + 0.001f);
    }
    EXPECT_EQ(next, original.indices.size());
    // The same triangles, each with its corners in the same order (so facing the same way).
    std::vector<Triangle> before = triangles(original.indices, 0, original.indices.size());
    std::vector<Triangle> after = triangles(terrain.indices, 0, terrain.indices.size());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << cells;
  }
  VistrelIndexedGeometry terrain = original;
  EXPECT_TRUE(vistrelGroupTerrainIntoBlocks(terrain, 0).empty());
  EXPECT_EQ(terrain.indices, original.indices);
}
