#pragma once

// The renderer's own geometry, built once at set-up: the terrain around the board and the water
// plane beneath it, in world space.

#include <cstdint>
#include <vector>

#include "engine/core/VistrelEnvironmentPalette.h"
#include "engine/core/VistrelGPURecords.h"
#include "engine/render/VistrelFrameMath.h"

struct VistrelIndexedGeometry {
  std::vector<VistrelGPUVertex> vertices;
  std::vector<std::uint32_t> indices;
};

// Vertices per side of the terrain grid, and its half extent in world units.
inline constexpr std::uint32_t kVistrelTerrainGridSide = 57;
inline constexpr float kVistrelTerrainHalfExtent = 44.0f;
// Inside this radius the terrain is flat at height 0 (the table top).
inline constexpr float kVistrelTerrainFlatRadius = 17.5f;

// A 57 x 57 grid over -44 ... 44 in x and z: flat within 17.5 of the origin, sloping away and
// rippling beyond, floored at -0.95; coloured from the palette's inner tint (centre) to its outer
// tint (rim). 3249 vertices, 18,816 indices.
VistrelIndexedGeometry vistrelBuildTerrain(const VistrelEnvironmentPalette& palette);

// Four vertices at y = 0 spanning -64 ... 64 in x and z, two triangles; the water vertex stage moves
// it to the palette's water level.
VistrelIndexedGeometry vistrelBuildWaterPlane();

// A run of the terrain's indices covering one square block of cells, and the box of its vertices.
struct VistrelTerrainBlock {
  std::uint32_t firstIndex = 0;
  std::uint32_t indexCount = 0;
  VistrelWorldBox box;
};

// Reorders the terrain's triangles (the same triangles, each with its vertices in the same order)
// so that each block of `cellsPerSide` x `cellsPerSide` cells is one run of indices, blocks row by
// row, and returns the runs.
std::vector<VistrelTerrainBlock> vistrelGroupTerrainIntoBlocks(VistrelIndexedGeometry& terrain,
                                                               std::uint32_t cellsPerSide);
