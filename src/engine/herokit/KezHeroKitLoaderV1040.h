#pragma once

// Loading the hero kits: a VHMS version-2 file read straight into two GPU buffers, with an audit
// of the mesh. Extends the hero-kit catalog (assetio/archive), whose locator finds the files, and
// uses the engine's VHMS reader for the triangles.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assetio/archive/KezBlenderHeroKitCatalogV1040.h"
#include "platform/foundation/Result.h"
#include "platform/gpu/Gpu.h"

// One hero vertex: the version-2 vertex on disk and the vertex the showcase shader reads.
struct KezHeroVertexV1040 {
  float px, py, pz;
  float nx, ny, nz;
  float u, v;
  float r, g, b;
  float packedMat;
};
static_assert(sizeof(KezHeroVertexV1040) == 48);
static_assert(offsetof(KezHeroVertexV1040, nx) == 12 && offsetof(KezHeroVertexV1040, u) == 24 &&
              offsetof(KezHeroVertexV1040, r) == 32 && offsetof(KezHeroVertexV1040, packedMat) == 44);

struct KezHeroKitAuditV1040 {
  std::string filename;
  std::int64_t meshletCount = 0;
  std::int64_t vertexCount = 0;
  // Whole triangles kept.
  std::int64_t triangleCount = 0;
  float minY = 0;
  float maxY = 0;
  std::int64_t fileSizeBytes = 0;
  // The lowest vertex lies within 0.025 of y = 0 and the highest above 0.2.
  bool groundedOK = false;

  bool operator==(const KezHeroKitAuditV1040&) const = default;
};

// JSON under the field names, in the order above; decoding requires every key.
nlohmann::ordered_json toJson(const KezHeroKitAuditV1040& audit);
platform::Result<KezHeroKitAuditV1040> decodeHeroKitAudit(const nlohmann::json& value);

struct KezLoadedVHMSv2HeroV1040 {
  KezHeroKitAuditV1040 audit;
  // vertexCount hero vertices, and 32-bit vertex numbers three per triangle; both CPU-visible.
  std::shared_ptr<platform::gpu::Buffer> vertexBuffer;
  std::shared_ptr<platform::gpu::Buffer> indexBuffer;
  std::int64_t indexCount = 0;
};

// A hero kit as read from its file, before anything is made on a GPU.
struct KezParsedVHMSv2HeroV1040 {
  KezHeroKitAuditV1040 audit;
  // vertexCount vertices as the file holds them, and the kept indices, three per triangle, each
  // below vertexCount.
  std::vector<KezHeroVertexV1040> vertices;
  std::vector<std::uint32_t> indices;
};

namespace KezBlenderHeroKitCatalogV1040 {

// Largest hero-kit file read; a larger one loads as nothing.
inline constexpr std::uint64_t kMaxHeroKitFileBytes = std::uint64_t{256} << 20;

// Checks the bytes of a hero-kit file and builds its vertices, indices and audit (under
// `filename`). Nothing for a short file, a wrong magic, a version other than 2, a zero meshlet or
// vertex count, fewer than 3 index bytes, a file shorter than its header promises, no triangle that
// names existing vertices, or more indices than the file can describe (vhmsIndexBudget, the same
// bound as the engine's VHMS reader). Triangles are kept or dropped whole. Pure; any thread.
std::optional<KezParsedVHMSv2HeroV1040> parseVHMSv2(std::span<const std::uint8_t> data,
                                                    std::string_view filename);

// Finds `filename` with locateHeroAsset, reads it, parses it with parseVHMSv2 and uploads it on
// `device`. Nothing for a name the locator refuses or does not find, an unreadable file, a file
// parseVHMSv2 refuses, or a buffer the device cannot make. Nothing is cached; runs on the
// device's thread.
std::optional<KezLoadedVHMSv2HeroV1040> loadVHMSv2(std::string_view filename, platform::gpu::Device& device);
std::optional<KezLoadedVHMSv2HeroV1040> loadVHMSv2(std::string_view filename, platform::gpu::Device& device,
                                                   const AssetSearchFolders& folders);

}  // namespace KezBlenderHeroKitCatalogV1040
