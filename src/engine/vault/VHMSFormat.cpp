#include "engine/vault/VHMSFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "engine/vault/VistrelVaultSettings.h"
#include "platform/foundation/ByteReader.h"
#include "platform/foundation/ByteWriter.h"

namespace {

constexpr std::uint32_t kVersion1Stride = 32;
constexpr std::uint32_t kVersion2Stride = 48;

// The parts of a meshlet record the decoder uses. Index offset and triangle count are 64 bits wide
// so that iOff + 3 * t cannot wrap, even with both at the 32-bit maximum.
struct MeshletSlice {
  std::uint32_t vOff;
  std::uint64_t iOff;
  std::uint64_t triCount;
};

// Copies the bytes because the offset need not be aligned for a float. Nothing is checked here:
// the caller must know that four bytes exist at the offset.
float readFloatAt(std::span<const std::uint8_t> data, std::uint64_t offset) {
  float value;
  std::memcpy(&value, data.data() + offset, sizeof value);
  return value;
}

std::uint32_t readU32At(std::span<const std::uint8_t> data, std::uint64_t offset) {
  platform::ByteReader reader(data.subspan(static_cast<std::size_t>(offset), 4));
  return reader.readU32().value_or(0);
}

}  // namespace

std::uint64_t vhmsIndexBudget(std::uint64_t meshletCount, std::uint64_t indexByteCount) {
  return std::min<std::uint64_t>(kVHMSIndicesPerIndexByte * indexByteCount + 3 * meshletCount,
                                 VistrelVaultSettings::kMaxMeshIndices);
}

VHMSMaterial unpackVHMSMaterial(float packed) {
  // llround has no defined result for NaN, infinities or values beyond 64 bits; such a material
  // decodes as 0 rather than as whatever the conversion happens to produce.
  constexpr float kLimit = 9.2233720368547758e18f;  // 2^63
  std::int64_t n = 0;
  if (std::isfinite(packed) && std::fabs(packed) < kLimit) {
    n = std::llround(packed);
  }
  // 312 gives 312 & 15 = 8 for roughness 0.533, 19 & 15 = 3 for metallic 0.2, and is above 255, so
  // emissive.
  return {static_cast<float>(n & 15) / 15.0f, static_cast<float>((n >> 4) & 15) / 15.0f,
          n > 255 ? 1.0f : 0.0f};
}

float packVHMSMaterial(float roughness, float metallic, bool emissive) {
  auto nibble = [](float value) {
    // NaN would pass through clamp and has no defined rounding, so non-finite input becomes 0.
    // Roughness 0.5 is 7.5 and rounds to 8; with metallic 0.2 (3) and emissive the sum is 8 + 48 +
    // 256 = 312.
    const float clamped = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    return static_cast<int>(std::lround(clamped * 15.0f));
  };
  return static_cast<float>(nibble(roughness) + 16 * nibble(metallic) + (emissive ? 256 : 0));
}

std::optional<VHMSDecodedGeometry> decodeVHMSGeometry(std::span<const std::uint8_t> data,
                                                      bool groundNormalize) {
  if (data.size() < kVHMSHeaderBytes) {
    return std::nullopt;
  }
  platform::ByteReader header(data);
  const auto magic = header.readBytes(4);
  const auto version = header.readU32();
  const auto meshletCount = header.readU32();
  const auto vertexCount = header.readU32();
  const auto indexBytes = header.readU32();
  if (!magic || std::memcmp(magic->data(), "VHMS", 4) != 0 || !version || (*version != 1 && *version != 2) ||
      !meshletCount || *meshletCount == 0 || !vertexCount || *vertexCount == 0 || !indexBytes ||
      *indexBytes == 0) {
    return std::nullopt;
  }
  const std::uint64_t m = *meshletCount;
  const std::uint64_t v = *vertexCount;
  const std::uint64_t i = *indexBytes;
  const std::uint64_t stride = *version == 2 ? kVersion2Stride : kVersion1Stride;
  // Each term is below 2^38, so the sum cannot wrap in 64 bits.
  const std::uint64_t vertexStart = kVHMSHeaderBytes + kVHMSMeshletRecordBytes * m;
  const std::uint64_t indexStart = vertexStart + stride * v;
  if (data.size() < indexStart + i) {
    return std::nullopt;
  }

  std::vector<MeshletSlice> slices;
  slices.reserve(static_cast<std::size_t>(m));
  for (std::uint64_t k = 0; k < m; ++k) {
    const std::uint64_t record = kVHMSHeaderBytes + kVHMSMeshletRecordBytes * k;
    slices.push_back({readU32At(data, record), readU32At(data, record + 8), readU32At(data, record + 12)});
  }

  VHMSDecodedGeometry geometry;
  geometry.version = *version;
  geometry.meshletCount = *meshletCount;
  geometry.vertexCount = *vertexCount;
  geometry.vertices.reserve(static_cast<std::size_t>(v));
  constexpr float kLargest = std::numeric_limits<float>::max();
  float3 low{kLargest, kLargest, kLargest};
  float3 high{-kLargest, -kLargest, -kLargest};
  for (std::uint64_t k = 0; k < v; ++k) {
    const std::uint64_t at = vertexStart + stride * k;
    const float3 position{readFloatAt(data, at), readFloatAt(data, at + 4), readFloatAt(data, at + 8)};
    const float3 normal{readFloatAt(data, at + 12), readFloatAt(data, at + 16), readFloatAt(data, at + 20)};
    const float2 uv{readFloatAt(data, at + 24), readFloatAt(data, at + 28)};
    float3 color{0.86f, 0.83f, 0.78f};
    VHMSMaterial material{0.42f, 0.12f, 0.0f};
    if (*version == 2) {
      color = {readFloatAt(data, at + 32), readFloatAt(data, at + 36), readFloatAt(data, at + 40)};
      material = unpackVHMSMaterial(readFloatAt(data, at + 44));
    }
    geometry.vertices.emplace_back(position, normal, uv, color, material.roughness, material.metallic,
                                   material.emissive);
    low = {std::min(low.x, position.x), std::min(low.y, position.y), std::min(low.z, position.z)};
    high = {std::max(high.x, position.x), std::max(high.y, position.y), std::max(high.z, position.z)};
  }

  if (groundNormalize && std::isfinite(low.y)) {
    const float cx = (low.x + high.x) / 2.0f;
    const float cz = (low.z + high.z) / 2.0f;
    const float minY = low.y;
    for (auto& vertex : geometry.vertices) {
      vertex.posAndPad.x -= cx;
      vertex.posAndPad.y -= minY;
      vertex.posAndPad.z -= cz;
    }
    low = {low.x - cx, 0.0f, low.z - cz};
    high = {high.x - cx, high.y - minY, high.z - cz};
  }
  geometry.minBounds = low;
  geometry.maxBounds = high;

  // Each meshlet's triangles are read while they fit the index block, so a meshlet claiming
  // billions of triangles costs no more than the block's size; triangles naming a vertex beyond
  // the vertex records are dropped, so no index can reach past the vertex buffer. Meshlets may
  // share index bytes, so a few kilobytes could name hundreds of millions of triangles: the
  // triangles that fit are counted first (one step per meshlet record that exists) and a file
  // that would build more indices than it can describe (vhmsIndexBudget) is refused whole rather
  // than decoded in part.
  const std::span<const std::uint8_t> block =
      data.subspan(static_cast<std::size_t>(indexStart), static_cast<std::size_t>(i));
  const std::uint64_t budget = vhmsIndexBudget(m, i);
  std::uint64_t fittingTriangles = 0;
  for (const MeshletSlice& slice : slices) {
    const std::uint64_t fit = slice.iOff < i ? (i - slice.iOff) / 3 : 0;
    fittingTriangles += std::min<std::uint64_t>(slice.triCount, fit);
    if (fittingTriangles * 3 > budget) {
      return std::nullopt;
    }
  }
  geometry.indices.reserve(static_cast<std::size_t>(fittingTriangles * 3));
  for (const MeshletSlice& slice : slices) {
    for (std::uint64_t t = 0; t < slice.triCount; ++t) {
      const std::uint64_t p = slice.iOff + 3 * t;
      if (p + 2 >= i) {
        break;  // every later triangle of this meshlet starts further on
      }
      const std::uint64_t a = std::uint64_t{slice.vOff} + block[static_cast<std::size_t>(p)];
      const std::uint64_t b = std::uint64_t{slice.vOff} + block[static_cast<std::size_t>(p + 1)];
      const std::uint64_t c = std::uint64_t{slice.vOff} + block[static_cast<std::size_t>(p + 2)];
      if (a >= v || b >= v || c >= v) {
        continue;
      }
      geometry.indices.push_back(static_cast<std::uint32_t>(a));
      geometry.indices.push_back(static_cast<std::uint32_t>(b));
      geometry.indices.push_back(static_cast<std::uint32_t>(c));
    }
  }
  if (geometry.indices.empty()) {
    return std::nullopt;
  }
  return geometry;
}

std::optional<std::string> findVHMSDamage(std::span<const std::uint8_t> data) {
  const auto geometry = decodeVHMSGeometry(data, false);
  if (!geometry) return "it does not decode as a mesh";
  std::uint64_t declaredTriangles = 0;
  for (std::uint64_t k = 0; k < geometry->meshletCount; ++k) {
    declaredTriangles += readU32At(data, kVHMSHeaderBytes + kVHMSMeshletRecordBytes * k + 12);
  }
  const std::uint64_t keptTriangles = geometry->indices.size() / 3;
  if (keptTriangles != declaredTriangles) {
    return std::to_string(declaredTriangles - keptTriangles) + " of its " +
           std::to_string(declaredTriangles) +
           " triangles lie outside its index block or name vertices it does not have";
  }
  for (const VistrelGPUVertex& vertex : geometry->vertices) {
    for (float value :
         {vertex.posAndPad.x, vertex.posAndPad.y, vertex.posAndPad.z, vertex.normAndPad.x,
          vertex.normAndPad.y, vertex.normAndPad.z, vertex.uvRoughMetal.x, vertex.uvRoughMetal.y}) {
      if (!std::isfinite(value))
        return "a vertex has a position, normal or texture coordinate that is not a number";
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> encodeVHMSVersion2(const std::vector<VHMSVertex>& vertices,
                                                            const std::vector<std::uint32_t>& triangles) {
  if (triangles.empty() || triangles.size() % 3 != 0) {
    return std::nullopt;
  }
  for (std::uint32_t index : triangles) {
    if (index >= vertices.size()) {
      return std::nullopt;
    }
  }
  struct Meshlet {
    std::uint32_t vertexOffset;
    std::uint32_t vertexCount;
    std::uint32_t indexOffset;
    std::uint32_t triangleCount;
  };
  std::vector<Meshlet> meshlets;
  std::vector<VHMSVertex> outVertices;
  std::vector<std::uint8_t> indexBytes;
  // Maps a vertex number of the input to its number in the current meshlet. Cleared with each new
  // meshlet, so a vertex used by two meshlets is written twice.
  std::unordered_map<std::uint32_t, std::uint8_t> local;
  auto startMeshlet = [&] {
    meshlets.push_back({static_cast<std::uint32_t>(outVertices.size()), 0,
                        static_cast<std::uint32_t>(indexBytes.size()), 0});
    local.clear();
  };
  startMeshlet();
  for (std::size_t t = 0; t < triangles.size(); t += 3) {
    // A number repeated inside one triangle is counted each time, so this is an upper bound: it
    // may open a meshlet early but cannot let one overflow.
    std::size_t fresh = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      fresh += local.count(triangles[t + k]) == 0 ? 1 : 0;
    }
    // 253 known vertices plus 3 new ones still fit, as the last gets number 255, the most a byte
    // holds; 254 plus 3 do not.
    if (local.size() + fresh > 256) {
      startMeshlet();
    }
    Meshlet& meshlet = meshlets.back();
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t index = triangles[t + k];
      auto found = local.find(index);
      if (found == local.end()) {
        // size() is read before the insertion, so the numbers run from 0 and match the vertex's
        // place after the meshlet's vertexOffset.
        found = local.emplace(index, static_cast<std::uint8_t>(local.size())).first;
        outVertices.push_back(vertices[index]);
        ++meshlet.vertexCount;
      }
      indexBytes.push_back(found->second);
    }
    ++meshlet.triangleCount;
  }

  platform::ByteWriter out;
  out.writeBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("VHMS"), 4));
  out.writeU32(2);
  out.writeU32(static_cast<std::uint32_t>(meshlets.size()));
  // The number of copied vertices, which can differ from the input's: shared ones may be repeated
  // and unused ones are left out.
  out.writeU32(static_cast<std::uint32_t>(outVertices.size()));
  out.writeU32(static_cast<std::uint32_t>(indexBytes.size()));
  for (const Meshlet& meshlet : meshlets) {
    out.writeU32(meshlet.vertexOffset);
    out.writeU32(meshlet.vertexCount);  // not read by the engine; kept for other tools
    out.writeU32(meshlet.indexOffset);
    out.writeU32(meshlet.triangleCount);
    // Fills the record from 16 bytes to the 32 the decoder steps by.
    for (int k = 0; k < 4; ++k) {
      out.writeU32(0);
    }
  }
  for (const VHMSVertex& vertex : outVertices) {
    for (float value : {vertex.position.x, vertex.position.y, vertex.position.z, vertex.normal.x,
                        vertex.normal.y, vertex.normal.z, vertex.uv.x, vertex.uv.y, vertex.color.x,
                        vertex.color.y, vertex.color.z, vertex.packedMaterial}) {
      out.writeF32(value);
    }
  }
  out.writeBytes(indexBytes);
  return out.take();
}
