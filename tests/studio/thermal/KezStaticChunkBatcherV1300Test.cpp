/*
 * Checks how static nodes are merged into chunks under a vertex limit, and the receipt that
 * reports the saving. Nodes are taken in order, their vertices estimated from the kind of
 * geometry, and a new chunk begins when the next node would pass the limit. Chunks are fresh nodes
 * with copied materials, so several tests also look at the inputs afterwards to show that they did
 * not change. The last tests cover the estimates themselves and the receipt's JSON form.
 */
#include <gtest/gtest.h>

#include "studio/thermal/KezStaticChunkBatcherV1300.h"

namespace {

namespace batcher = KezStaticChunkBatcherV1300;

std::vector<std::shared_ptr<SceneNode>> boxes(int count) {
  std::vector<std::shared_ptr<SceneNode>> nodes;
  for (int i = 0; i < count; ++i) nodes.push_back(SceneNode::make(SceneGeometry::box(1, 1, 1)));
  return nodes;
}

// A chunk without geometry counts as zero parts, so a failing test reports a number instead of
// dereferencing null.
std::size_t partsOf(const SceneNode& chunk) { return chunk.geometry ? chunk.geometry->parts().size() : 0; }

TEST(ChunkBatcher, TenBoxesUnderAHundredVerticesMakeThreeChunks) {
  const auto nodes = boxes(10);
  // A box is estimated at 24 vertices. Four make 96 and fit under 100, a fifth would make 120, so
  // ten boxes split into 4, 4 and 2.
  const auto batch = batcher::batchStaticNodes(nodes, 100, 0x4, false);
  ASSERT_EQ(batch.chunks.size(), 3u);
  EXPECT_EQ(partsOf(*batch.chunks[0]), 4u);
  EXPECT_EQ(partsOf(*batch.chunks[1]), 4u);
  EXPECT_EQ(partsOf(*batch.chunks[2]), 2u);
  // Ten nodes became three chunks, and 10 / 3 is reported rounded as 3.3. Triangles are half the
  // vertices: 10 * 24 / 2 = 120.
  EXPECT_EQ(batch.receipt, (KezDrawCallAuditReceiptV1300{10, 3, 3.3, 120}));
  for (const auto& chunk : batch.chunks) {
    EXPECT_FALSE(chunk->castsShadow);
    EXPECT_EQ(chunk->categoryBitMask, 0x4);
    EXPECT_EQ(chunk->parent(), nullptr);
  }
  // The shadow flag and mask are set on the chunks alone; the source nodes keep their defaults.
  for (const auto& node : nodes) EXPECT_TRUE(node->castsShadow && node->categoryBitMask == 1);
}

TEST(ChunkBatcher, NodesWithoutGeometryMakeNoChunkAndAnEmptyInputAUnitReceipt) {
  std::vector<std::shared_ptr<SceneNode>> empty(5);
  for (auto& node : empty) node = SceneNode::make();
  const auto batch = batcher::batchStaticNodes(empty, 100, 1, true);
  EXPECT_TRUE(batch.chunks.empty());
  // With no chunks the factor is 5.0, as if divided by one, so there is no division by zero. An
  // empty input gives 1.0, not 0.
  EXPECT_EQ(batch.receipt, (KezDrawCallAuditReceiptV1300{5, 0, 5.0, 0}));
  EXPECT_EQ(batcher::batchStaticNodes({}, 100, 1, true).receipt,
            (KezDrawCallAuditReceiptV1300{0, 0, 1.0, 0}));
}

TEST(ChunkBatcher, ALimitOfZeroGivesEveryNodeWithGeometryItsOwnChunk) {
  auto nodes = boxes(3);
  nodes.insert(nodes.begin() + 1, SceneNode::make());  // no geometry
  // Every box is over a limit of zero, yet each still gets a chunk. The node without geometry adds
  // none, hence three chunks from four nodes.
  const auto batch = batcher::batchStaticNodes(nodes, 0, 1, false);
  EXPECT_EQ(batch.chunks.size(), 3u);
  for (const auto& chunk : batch.chunks) EXPECT_EQ(partsOf(*chunk), 1u);
  // A node over the limit is never split: one large tree stays one chunk.
  auto big = SceneNode::make(SceneGeometry::sphere(1, 20));
  big->addChildNode(SceneNode::make(SceneGeometry::sphere(1, 20)));
  EXPECT_EQ(batcher::batchStaticNodes(std::vector{big}, 10, 1, false).chunks.size(), 1u);
}

TEST(ChunkBatcher, ChunksKeepEachLeafsTransformFromItsInputNodeDown) {
  auto parent = SceneNode::make();
  parent->transform = float4x4{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {100, 0, 0, 1}};  // not included
  auto root = SceneNode::make(SceneGeometry::plane(1, 1));
  root->transform = float4x4{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}};
  auto child = SceneNode::make(SceneGeometry::pyramid(1, 1, 1));
  child->transform = float4x4{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 5, 0, 1}};
  root->addChildNode(child);
  parent->addChildNode(root);

  const auto batch = batcher::batchStaticNodes(std::vector{root}, 1000, 1, false);
  ASSERT_EQ(batch.chunks.size(), 1u);
  const auto& parts = batch.chunks[0]->geometry->parts();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].transform, root->transform);
  EXPECT_EQ(parts[1].transform, root->transform * child->transform);
  // The root scales by 2 and moves by (1, 2, 3), so the child's offset of 5 along y lands at 2 + 2
  // * 5 = 12. The parent's 100 along x must not appear.
  EXPECT_EQ(parts[1].transform.columns[3], (float4{1, 12, 3, 1}));
  // The plane counts 4 vertices and the pyramid 16, which gives 10 triangles.
  EXPECT_EQ(batch.receipt.totalTrianglesApprox, (4 + 16) / 2);
  // The inputs keep their parents and children.
  EXPECT_EQ(root->parent(), parent);
  EXPECT_EQ(child->parent(), root);
  EXPECT_EQ(root->childNodes().size(), 1u);
}

TEST(ChunkBatcher, OnlyOpaqueAlphaBlendedMaterialsOfChunksBecomeSingleSided) {
  auto geometry = SceneGeometry::box(1, 1, 1);
  // The four materials bracket the rule: 1.0 and 0.98 count as opaque, 0.5 does not, and additive
  // blending is left alone even at 1.0.
  const SceneMaterial kinds[] = {{1.0, SceneBlendMode::alpha, true},
                                 {0.98, SceneBlendMode::alpha, true},
                                 {0.5, SceneBlendMode::alpha, true},
                                 {1.0, SceneBlendMode::add, true}};
  for (const auto& kind : kinds) geometry->materials.push_back(std::make_shared<SceneMaterial>(kind));
  const auto node = SceneNode::make(geometry);

  // The last argument switches the single-sided change on; with false the materials stay as they
  // were.
  const auto kept = batcher::batchStaticNodes(std::vector{node}, 100, 1, false);
  for (const auto& material : kept.chunks[0]->geometry->materials) EXPECT_TRUE(material->isDoubleSided);

  const auto batch = batcher::batchStaticNodes(std::vector{node}, 100, 1, true);
  const auto& materials = batch.chunks[0]->geometry->materials;
  ASSERT_EQ(materials.size(), 4u);
  EXPECT_FALSE(materials[0]->isDoubleSided);
  EXPECT_FALSE(materials[1]->isDoubleSided);
  EXPECT_TRUE(materials[2]->isDoubleSided);
  EXPECT_TRUE(materials[3]->isDoubleSided);
  // The input's own materials are untouched.
  for (const auto& material : geometry->materials) EXPECT_TRUE(material->isDoubleSided);
}

// Round shapes have a minimum of three segments: a sphere of 2 gives (3 + 1) * (3 + 1) = 16 and a
// cone of 1 gives 4 * (3 + 1) = 16. A tiny chamfer counts as none. A mesh uses its vertex source,
// 7, and not the normals' 9. The huge sphere would need about 2 to the power 80, so the estimate
// stops at the largest 64-bit value.
TEST(VertexEstimates, EachGeometryKindHasItsCount) {
  struct Case {
    const char* what;
    std::shared_ptr<SceneGeometry> geometry;
    std::int64_t vertices;
  } cases[] = {
      {"box", SceneGeometry::box(1, 1, 1), 24},
      {"box with a tiny chamfer", SceneGeometry::box(1, 1, 1, 0.0001f, 5), 24},
      {"chamfered box", SceneGeometry::box(1, 1, 1, 0.1f, 3), 24 + 48 * 3},
      {"sphere of 2 segments", SceneGeometry::sphere(1, 2), 16},
      {"sphere of 10 segments", SceneGeometry::sphere(1, 10), 121},
      {"cylinder", SceneGeometry::cylinder(1, 1, 12), 52},
      {"cone of 1 segment", SceneGeometry::cone(0, 1, 1, 1), 16},
      {"pyramid", SceneGeometry::pyramid(1, 1, 1), 16},
      {"plane", SceneGeometry::plane(1, 1), 4},
      {"mesh without sources", SceneGeometry::mesh({}), 24},
      {"mesh",
       SceneGeometry::mesh(
           {{SceneGeometrySourceSemantic::normal, 9}, {SceneGeometrySourceSemantic::vertex, 7}}),
       7},
      {"huge sphere", SceneGeometry::sphere(1, std::int64_t{1} << 40),
       std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(batcher::estimateGeometryVertices(*c.geometry), c.vertices) << c.what;
}

TEST(VertexEstimates, TheBatcherFloorsALeafAtFourButTheNodeEstimateDoesNot) {
  auto root = SceneNode::make(SceneGeometry::mesh({{SceneGeometrySourceSemantic::vertex, 1}}));
  root->addChildNode(SceneNode::make(SceneGeometry::plane(1, 1)));
  root->addChildNode(SceneNode::make());
  // The mesh has a single vertex. The node estimate adds it as it is, 1 + 4 = 5, while the batcher
  // raises it to 4 and reports (4 + 4) / 2 = 4 triangles.
  EXPECT_EQ(batcher::estimateVertexCount(*root), 1 + 4);
  EXPECT_EQ(batcher::batchStaticNodes(std::vector{root}, 100, 1, false).receipt.totalTrianglesApprox,
            (4 + 4) / 2);
}

TEST(DrawCallAuditReceipt, JsonRoundTripsAndNeedsEveryKey) {
  const KezDrawCallAuditReceiptV1300 receipt{10, 3, 3.3, 120};
  // Dumping and parsing again sends the values through text, so the factor 3.3 must survive
  // printing as well.
  const auto json = nlohmann::json::parse(toJson(receipt).dump());
  EXPECT_EQ(decodeDrawCallAuditReceipt(json).value(), receipt);
  auto missing = json;
  missing.erase("reductionFactor");
  EXPECT_FALSE(decodeDrawCallAuditReceipt(missing).ok());
}

}  // namespace
