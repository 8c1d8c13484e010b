#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/SimdMath.h"
#include "platform/gpu/GpuDevice.h"

// One decoded mesh in GPU memory, immutable once made. The renderer draws it with its vertex
// buffer (indexCount indices of 32 bits from indexBuffer, vertices of VistrelGPUVertex).
class VistrelLoadedMesh {
 public:
  VistrelLoadedMesh(std::string stem, std::uint32_t vhmsVersion, std::int64_t meshletCount,
                    std::int64_t vertexCount, std::int64_t indexCount,
                    std::shared_ptr<platform::gpu::Buffer> vertexBuffer,
                    std::shared_ptr<platform::gpu::Buffer> indexBuffer, float3 minBounds, float3 maxBounds,
                    bool loadedFromVHPak, bool centeredOrigin);

  const std::string stem;
  const std::uint32_t vhmsVersion;
  const std::int64_t meshletCount;
  const std::int64_t vertexCount;
  const std::int64_t indexCount;
  const std::int64_t triangleCount;
  const std::shared_ptr<platform::gpu::Buffer> vertexBuffer;
  const std::shared_ptr<platform::gpu::Buffer> indexBuffer;
  // Bounds of the positions as stored (after ground normalisation, if any).
  const float3 minBounds;
  const float3 maxBounds;
  const bool loadedFromVHPak;
  const bool centeredOrigin;

  float3 extent() const { return maxBounds - minBounds; }
};
