/*
 * Builds the record that ties a mesh's GPU buffers to its counts, bounds and origin; its fields
 * are const, so a changed mesh means a new object.
 */
#include "engine/vault/VistrelLoadedMesh.h"

#include <utility>

// Nothing is checked or uploaded here: the caller passes finished buffers and matching counts.
// triangleCount is derived, so 36 indices give 12 triangles.
VistrelLoadedMesh::VistrelLoadedMesh(std::string stem_, std::uint32_t vhmsVersion_,
                                     std::int64_t meshletCount_, std::int64_t vertexCount_,
                                     std::int64_t indexCount_,
                                     std::shared_ptr<platform::gpu::Buffer> vertexBuffer_,
                                     std::shared_ptr<platform::gpu::Buffer> indexBuffer_, float3 minBounds_,
                                     float3 maxBounds_, bool loadedFromVHPak_, bool centeredOrigin_)
    : stem(std::move(stem_)),
      vhmsVersion(vhmsVersion_),
      meshletCount(meshletCount_),
      vertexCount(vertexCount_),
      indexCount(indexCount_),
      triangleCount(indexCount_ / 3),
      vertexBuffer(std::move(vertexBuffer_)),
      indexBuffer(std::move(indexBuffer_)),
      minBounds(minBounds_),
      maxBounds(maxBounds_),
      loadedFromVHPak(loadedFromVHPak_),
      centeredOrigin(centeredOrigin_) {}
