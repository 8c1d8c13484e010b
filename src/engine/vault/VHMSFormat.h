#pragma once

// The VHMS mesh format: a 20-byte header ("VHMS", version, meshlet count m, vertex count v, index
// byte count i), m meshlet records of 32 bytes, v vertex records (32 bytes in version 1, 48 in
// version 2) and i index bytes, little-endian and packed without gaps. Each meshlet names its first
// vertex, the start of its indices in the index block and its triangle count; every index byte is
// relative to the meshlet's first vertex, so one meshlet addresses at most 256 vertices.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/VistrelGPURecords.h"
#include "platform/foundation/SimdMath.h"

inline constexpr std::uint32_t kVHMSHeaderBytes = 20;
inline constexpr std::uint32_t kVHMSMeshletRecordBytes = 32;

// The CPU side of a decoded mesh: GPU vertices, 32-bit triangle indices and the bounds.
struct VHMSDecodedGeometry {
  std::uint32_t version = 0;
  std::uint32_t meshletCount = 0;
  std::uint32_t vertexCount = 0;
  std::vector<VistrelGPUVertex> vertices;
  std::vector<std::uint32_t> indices;
  float3 minBounds;
  float3 maxBounds;
};

// How many indices a file of `meshletCount` meshlet records and `indexByteCount` index bytes can
// legitimately build: a writer uses each index byte once, and meshlets that repeat a patch at other
// vertices may share bytes, so up to kVHMSIndicesPerIndexByte indices per index byte, and one
// triangle per meshlet record besides; never more than VistrelVaultSettings::kMaxMeshIndices. The
// decoder's work and memory are thereby linear in the file's size.
inline constexpr std::uint64_t kVHMSIndicesPerIndexByte = 4;
std::uint64_t vhmsIndexBudget(std::uint64_t meshletCount, std::uint64_t indexByteCount);

// Decodes and checks a VHMS file; nothing when it is too short, has the wrong magic or version, a
// zero count, or no triangle that can be drawn. Triangles that do not fit the index block, or whose
// composed indices do not name a vertex, are dropped; a file whose fitting triangles would build
// more indices than vhmsIndexBudget allows yields nothing. With `groundNormalize` the mesh is
// moved to stand on y = 0, centred on the vertical axis.
std::optional<VHMSDecodedGeometry> decodeVHMSGeometry(std::span<const std::uint8_t> data,
                                                      bool groundNormalize);

// What is wrong with a VHMS file that a sound writer never produces, or nothing when it is whole:
// it does not decode, a triangle lies outside the index block or names a vertex it does not have,
// or a position, normal or texture coordinate is not finite. The decoder copes with all of these
// by dropping what it cannot use; this check is for choosing between two copies of one mesh.
std::optional<std::string> findVHMSDamage(std::span<const std::uint8_t> data);

// Roughness, metallic and emissive of a version-2 packed material value. A value that is not finite
// or lies beyond the 64-bit integer range decodes as 0 (roughness 0, metallic 0, not emissive).
struct VHMSMaterial {
  float roughness;
  float metallic;
  float emissive;
};
VHMSMaterial unpackVHMSMaterial(float packed);

// The packed material a writer stores: roughness and metallic as nibbles (0 ... 15 over 0 ... 1,
// rounded to nearest), plus 256 for an emissive vertex.
float packVHMSMaterial(float roughness, float metallic, bool emissive);

// One vertex as a version-2 file stores it.
struct VHMSVertex {
  float3 position;
  float3 normal;
  float2 uv;
  float3 color;
  float packedMaterial = 0.0f;
};

// Writes a version-2 file of the triangles (three vertex numbers each). Triangles are cut into
// meshlets of at most 256 distinct vertices, each meshlet's vertices copied out contiguously, so
// every index byte stays local to its meshlet. Nothing when there is no triangle or an index does
// not name a vertex.
std::optional<std::vector<std::uint8_t>> encodeVHMSVersion2(const std::vector<VHMSVertex>& vertices,
                                                            const std::vector<std::uint32_t>& triangles);
