/*
 * Packs static node trees into flattened chunk nodes and reports the saving as a receipt that
 * converts to and from JSON. Each input tree is first reduced to a flat list of geometries with
 * accumulated transforms, then copied into an open bucket node. The bucket is flattened into a
 * chunk when the next tree would exceed the vertex limit, and once more after the last tree.
 * Vertex figures are estimates that decide where chunks split, so they are summed with saturation.
 */
#include "studio/thermal/KezStaticChunkBatcherV1300.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

nlohmann::ordered_json toJson(const KezDrawCallAuditReceiptV1300& receipt) {
  nlohmann::ordered_json out;
  out["rawNodeCount"] = receipt.rawNodeCount;
  out["batchedChunkCount"] = receipt.batchedChunkCount;
  out["reductionFactor"] = receipt.reductionFactor;
  out["totalTrianglesApprox"] = receipt.totalTrianglesApprox;
  return out;
}

platform::Result<KezDrawCallAuditReceiptV1300> decodeDrawCallAuditReceipt(const nlohmann::json& value) {
  namespace json = platform::json;
  KezDrawCallAuditReceiptV1300 receipt;
  json::FieldReader fields(value);
  fields.read(json::requireInt64, "rawNodeCount", receipt.rawNodeCount);
  fields.read(json::requireInt64, "batchedChunkCount", receipt.batchedChunkCount);
  fields.read(json::requireDouble, "reductionFactor", receipt.reductionFactor);
  fields.read(json::requireInt64, "totalTrianglesApprox", receipt.totalTrianglesApprox);
  return fields.finish(std::move(receipt));
}

namespace KezStaticChunkBatcherV1300 {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Signed addition overflows only when both operands have the same sign, so the sign of b alone
// tells which limit to return.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? (b < 0 ? std::numeric_limits<std::int64_t>::min() : kMax) : sum;
}

struct Leaf {
  std::shared_ptr<SceneGeometry> geometry;
  float4x4 world;
  std::int64_t vertices;
};

// Depth-first, parent before children. Each transform is multiplied onto its parent's, so a leaf
// can be placed directly under the bucket without its ancestors. The floor of 4 vertices means
// that a tree with any geometry always has a positive count.
void collectLeaves(const SceneNode& node, const float4x4& parentWorld, std::vector<Leaf>& leaves) {
  const float4x4 world = parentWorld * node.transform;
  if (node.geometry)
    leaves.push_back(
        {node.geometry, world, std::max<std::int64_t>(estimateGeometryVertices(*node.geometry), 4)});
  for (const auto& child : node.childNodes()) collectLeaves(*child, world, leaves);
}

}  // namespace

std::int64_t estimateGeometryVertices(const SceneGeometry& geometry) {
  // A geometry of no known kind and without vertex source counts as a box.
  return geometry.vertexCount().value_or(24);
}

std::int64_t estimateVertexCount(const SceneNode& node) {
  std::int64_t total = node.geometry ? estimateGeometryVertices(*node.geometry) : 0;
  for (const auto& child : node.childNodes()) total = saturatingAdd(total, estimateVertexCount(*child));
  return total;
}

KezStaticChunkBatchV1300 batchStaticNodes(std::span<const std::shared_ptr<SceneNode>> nodes,
                                          std::int64_t maxVertsPerChunk, std::int64_t categoryBitMask,
                                          bool disableBackfaceDoubleSided) {
  KezStaticChunkBatchV1300 batch;
  if (nodes.empty()) {
    batch.receipt = {0, 0, 1.0, 0};
    return batch;
  }
  std::shared_ptr<SceneNode> bucket = SceneNode::make();
  std::int64_t bucketVertices = 0;
  std::int64_t totalVertices = 0;

  auto flush = [&] {
    // The closing flush runs unconditionally, so input without any geometry must not produce an
    // empty chunk.
    if (bucket->childNodes().empty()) return;
    auto chunk = bucket->flattenedClone();
    chunk->castsShadow = false;
    chunk->categoryBitMask = categoryBitMask;
    if (disableBackfaceDoubleSided && chunk->geometry) {
      for (const auto& material : chunk->geometry->materials) {
        if (material->transparency >= 0.98 && material->blendMode == SceneBlendMode::alpha) {
          material->isDoubleSided = false;
        }
      }
    }
    batch.chunks.push_back(std::move(chunk));
    bucket = SceneNode::make();
    bucketVertices = 0;
  };

  std::vector<Leaf> leaves;
  for (const auto& node : nodes) {
    leaves.clear();
    if (node) collectLeaves(*node, float4x4::identity(), leaves);
    std::int64_t v = 0;
    for (const Leaf& leaf : leaves) v = saturatingAdd(v, leaf.vertices);
    // The bucket test lets an oversized tree enter an empty bucket instead of flushing nothing.
    // With a limit of 100 and trees of 60, 30 and 24 vertices, the first two share a chunk (90)
    // and the third starts another, since 114 is over.
    if (bucketVertices >= 1 && saturatingAdd(bucketVertices, v) > maxVertsPerChunk) flush();
    for (const Leaf& leaf : leaves) {
      // A new node carries the shared geometry, so the input node keeps its place in its own tree.
      auto copy = SceneNode::make(leaf.geometry);
      copy->transform = leaf.world;
      bucket->addChildNode(copy);
    }
    bucketVertices = saturatingAdd(bucketVertices, v);
    totalVertices = saturatingAdd(totalVertices, v);
  }
  flush();

  const auto raw = static_cast<std::int64_t>(nodes.size());
  const auto chunks = static_cast<std::int64_t>(batch.chunks.size());
  batch.receipt.rawNodeCount = raw;
  batch.receipt.batchedChunkCount = chunks;
  // Null and geometry-free nodes still count as raw, and the floor of 1 avoids dividing by zero
  // when no chunk came out. Seven nodes in three chunks give 2.333, stored as 2.3.
  batch.receipt.reductionFactor =
      std::round(static_cast<double>(raw) / static_cast<double>(std::max<std::int64_t>(chunks, 1)) * 10.0) /
      10.0;
  batch.receipt.totalTrianglesApprox = totalVertices / 2;
  return batch;
}

}  // namespace KezStaticChunkBatcherV1300
