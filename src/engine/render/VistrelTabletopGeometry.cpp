#include "engine/render/VistrelTabletopGeometry.h"

#include <algorithm>
#include <cmath>

VistrelIndexedGeometry vistrelBuildTerrain(const VistrelEnvironmentPalette& palette) {
  constexpr std::uint32_t side = kVistrelTerrainGridSide;
  constexpr float steps = static_cast<float>(side - 1);
  VistrelIndexedGeometry terrain;
  terrain.vertices.reserve(std::size_t{side} * side);
  terrain.indices.reserve(std::size_t{side - 1} * (side - 1) * 6);

  // Maps a grid index to world units: with 56 steps, k = 0 gives -44, k = 28 gives 0 and k = 56
  // gives 44, about 1.57 apart.
  auto coordinate = [&](std::uint32_t k) {
    return (2.0f * static_cast<float>(k) / steps - 1.0f) * kVistrelTerrainHalfExtent;
  };
  for (std::uint32_t i = 0; i < side; ++i) {
    for (std::uint32_t j = 0; j < side; ++j) {
      const float x = coordinate(j);
      const float z = coordinate(i);
      const float r = std::sqrt(x * x + z * z);
      float y = 0.0f;
      if (r >= kVistrelTerrainFlatRadius) {
        // Without the ripple the slope meets the floor near r = 28.7; past about 31.6 even a full
        // 0.25 crest stays below it, so the ground is level out to the edge.
        y = std::max(
            (r - kVistrelTerrainFlatRadius) * -0.085f + 0.25f * std::sin(0.16f * x) * std::cos(0.16f * z),
            -0.95f);
      }
      // Full inner tint up to r = 15, full outer tint from 18; at 16.5, t is 0.5 and roughness
      // 0.47.
      const float t = std::clamp((18.0f - r) / 3.0f, 0.0f, 1.0f);
      const float3 colour = palette.tableOuterTint + (palette.tableInnerTint - palette.tableOuterTint) * t;
      const float roughness = std::clamp(0.72f - 0.5f * t, 0.04f, 1.0f);
      const float2 uv{12.0f * static_cast<float>(j) / steps, 12.0f * static_cast<float>(i) / steps};
      terrain.vertices.emplace_back(float3{x, y, z}, float3{0.0f, 1.0f, 0.0f}, uv, colour, roughness, 0.05f,
                                    0.0f);
    }
  }
  for (std::uint32_t row = 0; row + 1 < side; ++row) {
    for (std::uint32_t column = 0; column + 1 < side; ++column) {
      const std::uint32_t base = row * side + column;
      // Needs the row-major vertex order above. Both triangles wind so that their face normals
      // point to +y, matching the stored normals.
      terrain.indices.insert(terrain.indices.end(),
                             {base, base + side, base + 1, base + 1, base + side, base + side + 1});
    }
  }
  return terrain;
}

VistrelIndexedGeometry vistrelBuildWaterPlane() {
  constexpr float3 up{0.0f, 1.0f, 0.0f};
  constexpr float3 colour{0.06f, 0.28f, 0.34f};
  constexpr float roughness = 0.06f;
  constexpr float metallic = 0.2f;
  VistrelIndexedGeometry water;
  water.vertices = {
      {{-64.0f, 0.0f, -64.0f}, up, {0.0f, 0.0f}, colour, roughness, metallic, 0.0f},
      {{64.0f, 0.0f, -64.0f}, up, {1.0f, 0.0f}, colour, roughness, metallic, 0.0f},
      {{64.0f, 0.0f, 64.0f}, up, {1.0f, 1.0f}, colour, roughness, metallic, 0.0f},
      {{-64.0f, 0.0f, 64.0f}, up, {0.0f, 1.0f}, colour, roughness, metallic, 0.0f},
  };
  // Wound to face +y, like the terrain's triangles.
  water.indices = {0, 2, 1, 0, 3, 2};
  return water;
}

std::vector<VistrelTerrainBlock> vistrelGroupTerrainIntoBlocks(VistrelIndexedGeometry& terrain,
                                                               std::uint32_t cellsPerSide) {
  constexpr std::uint32_t cells = kVistrelTerrainGridSide - 1;
  std::vector<VistrelTerrainBlock> blocks;
  if (cellsPerSide < 1 || terrain.indices.size() != std::size_t{cells} * cells * 6 ||
      terrain.vertices.size() != std::size_t{kVistrelTerrainGridSide} * kVistrelTerrainGridSide) {
    return blocks;
  }
  std::vector<std::uint32_t> grouped;
  grouped.reserve(terrain.indices.size());
  for (std::uint32_t blockRow = 0; blockRow < cells; blockRow += cellsPerSide) {
    for (std::uint32_t blockColumn = 0; blockColumn < cells; blockColumn += cellsPerSide) {
      VistrelTerrainBlock block;
      block.firstIndex = static_cast<std::uint32_t>(grouped.size());
      bool first = true;
      for (std::uint32_t row = blockRow; row < std::min(cells, blockRow + cellsPerSide); ++row) {
        for (std::uint32_t column = blockColumn; column < std::min(cells, blockColumn + cellsPerSide);
             ++column) {
          const std::size_t cell = std::size_t{row} * cells + column;
          for (std::size_t k = 0; k < 6; ++k) {
            const std::uint32_t index = terrain.indices[cell * 6 + k];
            grouped.push_back(index);
            const float3 p = terrain.vertices[index].posAndPad.xyz();
            const VistrelWorldBox point{p, p};
            block.box = first ? point : vistrelUnion(block.box, point);
            first = false;
          }
        }
      }
      block.indexCount = static_cast<std::uint32_t>(grouped.size()) - block.firstIndex;
      blocks.push_back(block);
    }
  }
  terrain.indices = std::move(grouped);
  return blocks;
}
