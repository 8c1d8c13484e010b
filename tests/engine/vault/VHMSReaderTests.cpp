// The VHMS reader: header checks, meshlet-local indices, materials, ground normalisation, the
// writer's round trip, and uploads to real GPU buffers.

#include <cmath>
#include <cstring>
#include <limits>

#include "VaultTestSupport.h"
#include "engine/vault/VHMSFormat.h"
#include "engine/vault/VistrelMeshVault.h"
#include "engine/vault/VistrelVaultSettings.h"

namespace vaulttest {
namespace {

void patchU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

// One meshlet of one triangle over three vertices: the smallest valid file.
std::vector<std::uint8_t> smallest(std::uint32_t version) {
  std::vector<RawVertex> vertices(3);
  vertices[1].position[0] = 1;
  vertices[2].position[2] = 1;
  return rawVhms(version, {{0, 0, 1}}, vertices, {0, 1, 2});
}

TEST(VHMSReader, SmallestFilesDecodeAndOneByteLessDoesNot) {
  for (std::uint32_t version : {1u, 2u}) {
    auto bytes = smallest(version);
    EXPECT_EQ(bytes.size(), 20u + 32u + (version == 2 ? 48u : 32u) * 3u + 3u);
    auto decoded = decodeVHMSGeometry(bytes, false);
    ASSERT_TRUE(decoded) << "version " << version;
    EXPECT_EQ(decoded->indices, (std::vector<std::uint32_t>{0, 1, 2}));

    auto longer = bytes;
    longer.insert(longer.end(), {9, 9, 9, 9});
    EXPECT_TRUE(decodeVHMSGeometry(longer, false)) << "trailing bytes are ignored";

    bytes.pop_back();
    EXPECT_FALSE(decodeVHMSGeometry(bytes, false)) << "version " << version;
  }
}

TEST(VHMSReader, BadHeadersYieldNothing) {
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  };
  const Case cases[] = {{"version 0", 4, 0},
                        {"version 3", 4, 3},
                        {"zero meshlets", 8, 0},
                        {"zero vertices", 12, 0},
                        {"zero index bytes", 16, 0},
                        {"more vertices than bytes", 12, 4},
                        {"huge vertex count", 12, 0xffffffffu},
                        {"huge meshlet count", 8, 0xffffffffu}};
  for (const Case& c : cases) {
    auto bytes = smallest(2);
    patchU32(bytes, c.offset, c.value);
    EXPECT_FALSE(decodeVHMSGeometry(bytes, false)) << c.what;
  }
  EXPECT_FALSE(
      decodeVHMSGeometry(rawVhms(2, {{0, 0, 1}}, std::vector<RawVertex>(3), {0, 1, 2}, "VHMZ"), false));
  const auto whole = smallest(1);
  for (std::size_t size : {0u, 1u, 19u, 20u}) {
    EXPECT_FALSE(decodeVHMSGeometry(std::span(whole.data(), size), false)) << size;
  }
}

TEST(VHMSReader, TrianglesOutsideTheIndexBlockOrTheVerticesAreDropped) {
  std::vector<RawVertex> vertices(6);
  // Meshlet 0 starts at byte 3 and claims 99 triangles, of which one fits before the block ends;
  // meshlet 1 after it is read as usual.
  auto runsPast =
      decodeVHMSGeometry(rawVhms(2, {{0, 3, 99}, {0, 0, 1}}, vertices, {0, 1, 2, 3, 4, 5}), false);
  ASSERT_TRUE(runsPast);
  EXPECT_EQ(runsPast->indices, (std::vector<std::uint32_t>{3, 4, 5, 0, 1, 2}));

  // Meshlet 1 (vertex offset 3) names vertex 3 + 3 = 6 of six: that triangle is dropped, the rest
  // stays; meshlet 2's second triangle would start at the block's end.
  auto badIndex = decodeVHMSGeometry(
      rawVhms(2, {{0, 0, 2}, {3, 6, 1}, {0, 9, 5}}, vertices, {0, 1, 2, 3, 4, 5, 0, 1, 3, 2, 1, 0}), false);
  ASSERT_TRUE(badIndex);
  EXPECT_EQ(badIndex->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 2, 1, 0}));

  // No triangle fits at all: nothing.
  EXPECT_FALSE(decodeVHMSGeometry(rawVhms(2, {{0, 1, 1}}, std::vector<RawVertex>(3), {0, 1, 2}), false));
  EXPECT_FALSE(decodeVHMSGeometry(rawVhms(2, {{1, 0, 1}}, std::vector<RawVertex>(3), {0, 1, 2}), false))
      << "vertex offset 1 + index 2 names vertex 3 of 3";
  EXPECT_FALSE(
      decodeVHMSGeometry(rawVhms(2, {{0xffffffffu, 0, 1}}, std::vector<RawVertex>(3), {0, 1, 2}), false))
      << "a vertex offset near 2^32 must not wrap around to a small index";
}

TEST(VHMSReader, HostileTriangleCountsCostNoMoreThanTheTrianglesThatFit) {
  // Thousands of meshlets that each claim 2^32 - 1 triangles over the same three bytes: each
  // builds the one triangle that fits. A reader that walked the claimed counts (some 10^13
  // triangles) would not come back at all, and the test's time limit would stop it.
  std::vector<RawMeshlet> meshlets(4000, RawMeshlet{0, 0, 0xffffffffu});
  auto decoded = decodeVHMSGeometry(rawVhms(2, meshlets, std::vector<RawVertex>(3), {0, 1, 2}), false);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->indices.size(), 3u * 4000);
}

TEST(VHMSReader, MeshletsSharingIndexBytesKeepEveryTriangle) {
  // Four copies of a two-triangle patch, each meshlet at its own first vertex over the same six
  // index bytes: eight triangles from a block of six bytes.
  std::vector<RawVertex> vertices(12);
  std::vector<RawMeshlet> meshlets;
  for (std::uint32_t k = 0; k < 4; ++k) meshlets.push_back({3 * k, 0, 2});
  auto decoded = decodeVHMSGeometry(rawVhms(2, meshlets, vertices, {0, 1, 2, 2, 1, 0}), false);
  ASSERT_TRUE(decoded);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t k = 0; k < 4; ++k) {
    for (std::uint32_t index : {0u, 1u, 2u, 2u, 1u, 0u}) expected.push_back(3 * k + index);
  }
  EXPECT_EQ(decoded->indices, expected);

  // A meshlet starting in the middle of another's bytes reads on from there.
  auto overlapping =
      decodeVHMSGeometry(rawVhms(1, {{0, 0, 2}, {0, 3, 1}}, vertices, {0, 1, 2, 3, 4, 5}), false);
  ASSERT_TRUE(overlapping);
  EXPECT_EQ(overlapping->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 3, 4, 5}));
}

TEST(VHMSReader, AFileNamingMoreIndicesThanItCanDescribeIsRefusedWhole) {
  // 255 fitting triangles per meshlet over one shared block of 765 bytes: the budget is four
  // indices per index byte and one triangle per meshlet record, so four meshlets decode and a
  // fifth is too many; counted, not built.
  std::vector<std::uint8_t> block(3 * 255);
  for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<std::uint8_t>(k % 3);
  EXPECT_EQ(vhmsIndexBudget(4, block.size()), 4 * block.size() + 12);
  for (const auto& [meshlets, decodes] :
       {std::pair{4u, true}, std::pair{5u, false}, std::pair{20000u, false}}) {
    const auto decoded =
        decodeVHMSGeometry(rawVhms(2, std::vector<RawMeshlet>(meshlets, RawMeshlet{0, 0, 255}),
                                   std::vector<RawVertex>(3), block),
                           false);
    EXPECT_EQ(decoded.has_value(), decodes) << meshlets;
  }
  // However large the file, never more than the largest index buffer.
  EXPECT_EQ(vhmsIndexBudget(1ull << 32, 1ull << 32), VistrelVaultSettings::kMaxMeshIndices);
}

TEST(VHMSReader, PackedMaterialsDecodeAsNibbles) {
  struct Case {
    float packed;
    float roughness;  // as stored in the GPU vertex (clamped to 0.04-1)
    float metallic;
    float emissive;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {21.0f, 5.0f / 15.0f, 1.0f / 15.0f, 0.0f},
      {277.0f, 5.0f / 15.0f, 1.0f / 15.0f, 1.0f},
      {0.0f, 0.04f, 0.0f, 0.0f},
      {255.0f, 1.0f, 1.0f, 0.0f},
      {256.0f, 0.04f, 0.0f, 1.0f},
      {20.5f, 5.0f / 15.0f, 1.0f / 15.0f, 0.0f},  // halves round away from zero: 21
      {-1.0f, 1.0f, 1.0f, 0.0f},                  // two's-complement nibbles of -1
      {nan, 0.04f, 0.0f, 0.0f},                   // no number: decodes as 0
      {inf, 0.04f, 0.0f, 0.0f},
      {-inf, 0.04f, 0.0f, 0.0f},
      {1e30f, 0.04f, 0.0f, 0.0f},  // beyond 64 bits
  };
  for (const Case& c : cases) {
    std::vector<RawVertex> vertices(3);
    for (auto& vertex : vertices) vertex.packedMaterial = c.packed;
    vertices[0].color[0] = 1.7f;  // colours are not clamped
    auto decoded = decodeVHMSGeometry(rawVhms(2, {{0, 0, 1}}, vertices, {0, 1, 2}), false);
    ASSERT_TRUE(decoded) << c.packed;
    const auto& v = decoded->vertices[0];
    EXPECT_FLOAT_EQ(v.uvRoughMetal.z, c.roughness) << c.packed;
    EXPECT_FLOAT_EQ(v.uvRoughMetal.w, c.metallic) << c.packed;
    EXPECT_FLOAT_EQ(v.colorAndEm.w, c.emissive) << c.packed;
    EXPECT_FLOAT_EQ(v.colorAndEm.x, 1.7f);
  }
  // Version 1 carries no material.
  auto decoded = decodeVHMSGeometry(smallest(1), false);
  ASSERT_TRUE(decoded);
  const auto& v = decoded->vertices[0];
  EXPECT_FLOAT_EQ(v.colorAndEm.x, 0.86f);
  EXPECT_FLOAT_EQ(v.colorAndEm.y, 0.83f);
  EXPECT_FLOAT_EQ(v.colorAndEm.z, 0.78f);
  EXPECT_FLOAT_EQ(v.uvRoughMetal.z, 0.42f);
  EXPECT_FLOAT_EQ(v.uvRoughMetal.w, 0.12f);
  EXPECT_FLOAT_EQ(v.colorAndEm.w, 0.0f);
  EXPECT_FLOAT_EQ(v.posAndPad.w, 1.0f);
  EXPECT_FLOAT_EQ(v.normAndPad.w, 0.0f);
}

TEST(VHMSReader, WriterPacksMaterialsTheReaderUnpacks) {
  EXPECT_EQ(packVHMSMaterial(5.0f / 15.0f, 1.0f / 15.0f, false), 21.0f);
  EXPECT_EQ(packVHMSMaterial(5.0f / 15.0f, 1.0f / 15.0f, true), 277.0f);
  EXPECT_EQ(packVHMSMaterial(2.0f, -1.0f, false), 15.0f);
  for (float r : {0.0f, 0.2f, 0.5f, 1.0f}) {
    for (float m : {0.0f, 0.4f, 1.0f}) {
      const auto material = unpackVHMSMaterial(packVHMSMaterial(r, m, m > 0.5f));
      EXPECT_NEAR(material.roughness, r, 0.5f / 15.0f + 1e-6f);
      EXPECT_NEAR(material.metallic, m, 0.5f / 15.0f + 1e-6f);
      EXPECT_EQ(material.emissive, m > 0.5f ? 1.0f : 0.0f);
    }
  }
}

TEST(VHMSReader, GroundNormalisationStandsTheMeshOnTheOrigin) {
  std::vector<RawVertex> vertices(3);
  const float positions[3][3] = {{-1, 2, -3}, {3, 5, 1}, {0, 4, 0}};
  for (int i = 0; i < 3; ++i) std::memcpy(vertices[i].position, positions[i], sizeof positions[i]);
  const auto bytes = rawVhms(2, {{0, 0, 1}}, vertices, {0, 1, 2});

  auto grounded = decodeVHMSGeometry(bytes, true);
  ASSERT_TRUE(grounded);
  EXPECT_EQ(grounded->minBounds, (float3{-2, 0, -2}));
  EXPECT_EQ(grounded->maxBounds, (float3{2, 3, 2}));
  EXPECT_EQ(grounded->vertices[0].posAndPad, (float4{-2, 0, -2, 1}));
  EXPECT_EQ(grounded->vertices[2].posAndPad, (float4{-1, 2, 1, 1}));

  auto authored = decodeVHMSGeometry(bytes, false);
  ASSERT_TRUE(authored);
  EXPECT_EQ(authored->minBounds, (float3{-1, 2, -3}));
  EXPECT_EQ(authored->maxBounds, (float3{3, 5, 1}));
}

// The writer cuts a mesh with far more than 256 vertices into meshlets whose one-byte indices
// still name the right vertices.
TEST(VHMSReader, WriterRoundTripsLargeMeshesThroughMeshlets) {
  std::vector<VHMSVertex> vertices;
  for (int i = 0; i < 2000; ++i) {
    VHMSVertex v;
    v.position = {static_cast<float>(i), static_cast<float>(i % 7), static_cast<float>(i % 13)};
    v.normal = {0, 1, 0};
    v.color = {0.5f, 0.25f, static_cast<float>(i) / 2000.0f};
    v.packedMaterial = packVHMSMaterial(0.6f, 0.2f, i % 5 == 0);
    vertices.push_back(v);
  }
  std::vector<std::uint32_t> triangles;
  for (std::uint32_t t = 0; t < 3000; ++t) {
    // Triangles that reach across the whole vertex list.
    triangles.insert(triangles.end(), {(t * 7) % 2000, (t * 7 + 999) % 2000, (t * 13 + 5) % 2000});
  }
  auto bytes = encodeVHMSVersion2(vertices, triangles);
  ASSERT_TRUE(bytes);
  auto decoded = decodeVHMSGeometry(*bytes, false);
  ASSERT_TRUE(decoded);
  EXPECT_GT(decoded->meshletCount, 1u);
  ASSERT_EQ(decoded->indices.size(), triangles.size());
  for (std::size_t k = 0; k < triangles.size(); ++k) {
    const auto& got = decoded->vertices[decoded->indices[k]];
    const auto& want = vertices[triangles[k]];
    ASSERT_EQ(got.posAndPad.xyz(), want.position) << k;
    ASSERT_EQ(got.colorAndEm.z, want.color.z) << k;
    ASSERT_EQ(got.colorAndEm.w, triangles[k] % 5 == 0 ? 1.0f : 0.0f) << k;
  }
  EXPECT_FALSE(encodeVHMSVersion2(vertices, {}));
  EXPECT_FALSE(encodeVHMSVersion2(vertices, {0, 1, 2000}));
}

class VHMSUpload : public GpuFixture {};

TEST_F(VHMSUpload, MeshesLandInPrivateBuffersWithAQueueAndSharedOnesWithout) {
  std::vector<RawVertex> vertices(4);
  for (int i = 0; i < 4; ++i) vertices[i].position[0] = static_cast<float>(i);
  const auto bytes = rawVhms(2, {{0, 0, 2}}, vertices, {0, 1, 2, 0, 2, 3});
  for (bool withQueue : {true, false}) {
    auto mesh = VistrelMeshVault::decodeVHMS(bytes, "Quad", *device, withQueue ? queue.get() : nullptr,
                                             withQueue, false);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->stem, "Quad");
    EXPECT_EQ(mesh->vhmsVersion, 2u);
    EXPECT_EQ(mesh->meshletCount, 1);
    EXPECT_EQ(mesh->vertexCount, 4);
    EXPECT_EQ(mesh->indexCount, 6);
    EXPECT_EQ(mesh->triangleCount, 2);
    EXPECT_EQ(mesh->loadedFromVHPak, withQueue);
    EXPECT_TRUE(mesh->centeredOrigin);
    EXPECT_EQ(mesh->extent(), (float3{3, 0, 0}));
    EXPECT_EQ(mesh->vertexBuffer->storageMode(),
              withQueue ? platform::gpu::StorageMode::gpuPrivate : platform::gpu::StorageMode::shared);
    ASSERT_EQ(mesh->vertexBuffer->length(), 4 * sizeof(VistrelGPUVertex));
    ASSERT_EQ(mesh->indexBuffer->length(), 6 * sizeof(std::uint32_t));
    std::vector<VistrelGPUVertex> gpuVertices(4);
    ASSERT_TRUE(mesh->vertexBuffer->read(0, std::span(reinterpret_cast<std::uint8_t*>(gpuVertices.data()),
                                                      gpuVertices.size() * sizeof(VistrelGPUVertex))));
    EXPECT_EQ(gpuVertices[3].posAndPad, (float4{3, 0, 0, 1}));
    std::uint32_t gpuIndices[6] = {};
    ASSERT_TRUE(mesh->indexBuffer->read(
        0, std::span(reinterpret_cast<std::uint8_t*>(gpuIndices), sizeof gpuIndices)));
    EXPECT_EQ(std::vector<std::uint32_t>(gpuIndices, gpuIndices + 6),
              (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
  }
  EXPECT_EQ(
      VistrelMeshVault::decodeVHMS(std::vector<std::uint8_t>(10), "Bad", *device, queue.get(), false, true),
      nullptr);
}

}  // namespace
}  // namespace vaulttest
