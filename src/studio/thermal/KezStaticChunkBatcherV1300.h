#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"
#include "studio/scene/SceneGraph.h"

// What a batching run saved.
struct KezDrawCallAuditReceiptV1300 {
  std::int64_t rawNodeCount = 0;
  std::int64_t batchedChunkCount = 0;
  // Input nodes per chunk, rounded to one decimal.
  double reductionFactor = 0;
  // Estimated vertex total halved.
  std::int64_t totalTrianglesApprox = 0;

  bool operator==(const KezDrawCallAuditReceiptV1300&) const = default;
};

// JSON under the field names; decoding requires every key.
nlohmann::ordered_json toJson(const KezDrawCallAuditReceiptV1300& receipt);
platform::Result<KezDrawCallAuditReceiptV1300> decodeDrawCallAuditReceipt(const nlohmann::json& value);

struct KezStaticChunkBatchV1300 {
  std::vector<std::shared_ptr<SceneNode>> chunks;
  KezDrawCallAuditReceiptV1300 receipt;
};

// Merges many static node trees into a few flattened chunk nodes under a vertex limit. Runs where the
// caller may touch its scene graph; the input nodes are neither changed nor re-parented.
namespace KezStaticChunkBatcherV1300 {

// Whole input nodes (with their own transform, not their parents') go into a chunk until the next
// would take it past `maxVertsPerChunk`; a node over the limit fills a chunk alone. Every chunk casts
// no shadow and gets `categoryBitMask`; with `disableBackfaceDoubleSided`, its opaque (transparency
// at least 0.98) alpha-blended materials become single-sided.
KezStaticChunkBatchV1300 batchStaticNodes(std::span<const std::shared_ptr<SceneNode>> nodes,
                                          std::int64_t maxVertsPerChunk, std::int64_t categoryBitMask,
                                          bool disableBackfaceDoubleSided);

// The node's own geometry plus all its descendants', with no floor per geometry.
std::int64_t estimateVertexCount(const SceneNode& node);

// By kind: box 24 (24 + 48 x chamfer segments when chamfered), sphere (max(segments, 3) + 1)^2,
// cylinder and cone (max(radial segments, 3) + 1) x 4, pyramid 16, plane 4; any other its first
// vertex source's vector count, or 24 without one. Sums saturate at the 64-bit maximum.
std::int64_t estimateGeometryVertices(const SceneGeometry& geometry);

}  // namespace KezStaticChunkBatcherV1300
