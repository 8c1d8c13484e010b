// The hero-kit loader on hand-made VHMS files: header checks, bounds, triangles kept or dropped
// whole, the audit, and names and folders the locator must not accept.

#include <cstring>

#include "engine/herokit/KezHeroKitLoaderV1040.h"
#include "engine/vault/VaultTestSupport.h"

namespace {

namespace catalog = KezBlenderHeroKitCatalogV1040;
using vaulttest::RawMeshlet;
using vaulttest::RawVertex;
using vaulttest::rawVhms;

// Used both as the file name on disk and as the filename expected in the audit.
constexpr const char* kName = "Hero_GrandPiano_V1040.vhmesh";

// Vertices differ by position and, if asked, by packed; members not set here keep the values
// RawVertex starts with.
RawVertex at(float x, float y, float z, float packed = 17) {
  RawVertex v;
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  v.color[0] = 0.5f;
  v.packedMaterial = packed;
  return v;
}

// Four vertices standing from y = 0.01 to 1.0 and two triangles in one meshlet.
std::vector<RawVertex> fourVertices() {
  return {at(0, 0.01f, 0), at(1, 0.01f, 0), at(0, 1.0f, 0), at(1, 1.0f, 0.5f)};
}

// googletest builds a new fixture for each test, so files put by one test are not seen by the
// next.
class HeroKitLoader : public vaulttest::GpuFixture {
 protected:
  void SetUp() override {
    // An override replaces the base version, so the base setup has to be called by hand.
    GpuFixture::SetUp();
    folders.heroKitDevelopmentFolder = (root.path() / "dev").string() + "/";
  }

  // Writes into the folder that SetUp registers. Using the same name again replaces the earlier
  // content, which the loops over cases depend on.
  void put(const std::vector<std::uint8_t>& bytes, const char* name = kName) {
    vaulttest::writeBytes(root.path() / "dev" / name, bytes);
  }

  std::optional<KezLoadedVHMSv2HeroV1040> load(std::string_view name = kName) {
    return catalog::loadVHMSv2(name, *device, folders);
  }

  // Copies the indices out of the GPU buffer. They are 32 bits wide there, while the file stores
  // one byte for each, relative to its meshlet.
  std::vector<std::uint32_t> indicesOf(const KezLoadedVHMSv2HeroV1040& kit) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(kit.indexCount));
    std::memcpy(out.data(), kit.indexBuffer->contents().data(), out.size() * sizeof(std::uint32_t));
    return out;
  }

  vaulttest::TempFolder root;
  AssetSearchFolders folders;
};

TEST_F(HeroKitLoader, LoadsASoundFileWithItsVerticesUnchanged) {
  // The meshlet triple is the first vertex, the first index byte and the triangle count. Here two
  // triangles use the six bytes from the start.
  const auto bytes = rawVhms(2, {{0, 0, 2}}, fourVertices(), {0, 1, 2, 1, 3, 2});
  put(bytes);
  const auto kit = load();
  ASSERT_TRUE(kit.has_value());
  EXPECT_EQ(kit->audit, (KezHeroKitAuditV1040{kName, 1, 4, 2, 0.01f, 1.0f,
                                              static_cast<std::int64_t>(bytes.size()), true}));
  EXPECT_EQ(indicesOf(*kit), (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2}));
  ASSERT_EQ(kit->vertexBuffer->length(), 4u * 48u);
  const auto vertexBytes = kit->vertexBuffer->contents();
  // Vertex data begins after the 20-byte header and one 32-byte meshlet record, and it is copied
  // byte for byte at 48 bytes a vertex.
  EXPECT_TRUE(std::equal(vertexBytes.begin(), vertexBytes.end(), bytes.begin() + 20 + 32));

  // Nothing is cached: a second load reads the file again into buffers of its own.
  const auto again = load();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->audit, kit->audit);
  // The first kit is still held at this point, so a different handle really means a second buffer
  // and not reused memory.
  EXPECT_NE(again->vertexBuffer, kit->vertexBuffer);
  EXPECT_NE(again->indexBuffer, kit->indexBuffer);
}

struct RefusedCase {
  const char* what;
  std::vector<std::uint8_t> bytes;
};

std::vector<RefusedCase> refusedCases() {
  // The damaged variants are cut from this one valid file, so the cut is their sole difference.
  const auto sound = rawVhms(2, {{0, 0, 1}}, fourVertices(), {0, 1, 2});
  auto shortByOne = sound;
  shortByOne.pop_back();
  auto headerOnly = sound;
  // Leaves the header alone, which still promises a meshlet, vertices and indices that do not
  // follow.
  headerOnly.resize(20);
  // The out-of-range case starts at vertex 2, so 0, 1, 2 become 2, 3, 4, and 4 is past the last of
  // four vertices. That drops the sole triangle, and a file with no triangle left is refused, just
  // like one that lists none.
  return {
      {"empty", {}},
      {"20 bytes", headerOnly},
      {"wrong magic", rawVhms(2, {{0, 0, 1}}, fourVertices(), {0, 1, 2}, "VHMX")},
      {"version 1", rawVhms(1, {{0, 0, 1}}, fourVertices(), {0, 1, 2})},
      {"version 3", rawVhms(3, {{0, 0, 1}}, fourVertices(), {0, 1, 2})},
      {"no meshlet", rawVhms(2, {}, fourVertices(), {0, 1, 2})},
      {"no vertex", rawVhms(2, {{0, 0, 1}}, {}, {0, 1, 2})},
      {"two index bytes", rawVhms(2, {{0, 0, 1}}, fourVertices(), {0, 1})},
      {"one byte short", shortByOne},
      {"every index out of range", rawVhms(2, {{2, 0, 1}}, fourVertices(), {0, 1, 2})},
      {"no triangle listed", rawVhms(2, {{0, 0, 0}}, fourVertices(), {0, 1, 2})},
  };
}

TEST_F(HeroKitLoader, RefusesEveryMalformedHeaderAndShortFile) {
  for (const auto& c : refusedCases()) {
    put(c.bytes);
    EXPECT_FALSE(load().has_value()) << c.what;
  }
  // At exactly the promised length the file loads.
  put(rawVhms(2, {{0, 0, 1}}, fourVertices(), {0, 1, 2}));
  // Serves as the control: the same folder and name load once the bytes are whole, so the refusals
  // above come from the content.
  EXPECT_TRUE(load().has_value());
}

TEST_F(HeroKitLoader, ATriangleWithAMissingVertexIsDroppedWhole) {
  // The first triangle's middle index names vertex 4 of 4. Dropping single indices would pair the
  // first triangle's ends with the second's start and shift every later triangle.
  put(rawVhms(2, {{0, 0, 3}}, fourVertices(), {0, 4, 2, 1, 3, 2, 0, 1, 3}));
  const auto kit = load();
  ASSERT_TRUE(kit.has_value());
  EXPECT_EQ(indicesOf(*kit), (std::vector<std::uint32_t>{1, 3, 2, 0, 1, 3}));
  // The audit counts the triangles kept, not the three the meshlet lists.
  EXPECT_EQ(kit->audit.triangleCount, 2);

  // A meshlet whose offset pushes some vertex numbers past the end loses those triangles only.
  put(rawVhms(2, {{0, 0, 1}, {2, 3, 2}}, fourVertices(), {0, 1, 2, 0, 1, 0, 1, 2, 0}));
  const auto shifted = load();
  ASSERT_TRUE(shifted.has_value());
  // The second meshlet reads from index byte 3 and adds 2: (0, 1, 0) becomes (2, 3, 2) and stays,
  // while (1, 2, 0) becomes (3, 4, 2) and is dropped because of vertex 4.
  EXPECT_EQ(indicesOf(*shifted), (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 2}));
}

TEST_F(HeroKitLoader, AMeshletClaimingBillionsOfTrianglesCostsOnlyTheBytesThatExist) {
  const std::vector<std::uint8_t> indices = {0, 1, 2, 1, 3, 2};
  // One meshlet over the real triangles, then a thousand that start past them: a loop over the
  // claimed counts (some 4 * 10^12 triangles) would not come back at all, and the test's time limit
  // would stop it.
  std::vector<RawMeshlet> meshlets(1001, RawMeshlet{0, 0xFFFFFFF0u, 0xFFFFFFFFu});
  meshlets.front() = {0, 0, 0xFFFFFFFFu};
  put(rawVhms(2, meshlets, fourVertices(), indices));
  const auto kit = load();
  ASSERT_TRUE(kit.has_value());
  EXPECT_EQ(indicesOf(*kit), (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2}));
}

// Meshlets may share index bytes; a file whose meshlets all reuse one block names far more
// indices than its bytes describe and is refused, while kits that repeat a patch a few times still
// load. The refused shape is that of a 553 KB kit (16,384 meshlets of 5,461 triangles at offset 0
// over 256 vertices) that once loaded as 268 million indices, cut to 512 meshlets.
TEST_F(HeroKitLoader, AKitNamingMoreIndicesThanItsBytesDescribeIsRefused) {
  std::vector<RawVertex> vertices(256);
  for (std::size_t k = 0; k < vertices.size(); ++k)
    vertices[k] = at(static_cast<float>(k % 16), k / 128.0f, 0);
  std::vector<std::uint8_t> block(16383);
  for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<std::uint8_t>((k * 7) % 256);
  struct Case {
    std::size_t meshlets;
    bool loads;
  };
  for (const Case c : {Case{1, true}, Case{4, true}, Case{5, false}, Case{512, false}}) {
    SCOPED_TRACE(c.meshlets);
    put(rawVhms(2, std::vector<RawMeshlet>(c.meshlets, RawMeshlet{0, 0, 5461}), vertices, block));
    const auto kit = load();
    ASSERT_EQ(kit.has_value(), c.loads);
    if (kit) {
      EXPECT_EQ(kit->indexCount, static_cast<std::int64_t>(c.meshlets * 5461 * 3));
    }
  }
  // The same bound holds in the parser, with no device at all.
  const auto bytes = rawVhms(2, std::vector<RawMeshlet>(512, RawMeshlet{0, 0, 5461}), vertices, block);
  EXPECT_FALSE(catalog::parseVHMSv2(bytes, kName));
}

TEST_F(HeroKitLoader, GroundedNeedsTheLowestVertexNearZeroAndTheHighestAbovePointTwo) {
  struct Case {
    float low, high;
    bool grounded;
  } cases[] = {{0.02f, 1.0f, true}, {-0.03f, 1.0f, false}, {0.0f, 0.2f, false}, {-0.024f, 0.21f, true}};
  for (const auto& c : cases) {
    put(rawVhms(2, {{0, 0, 1}}, {at(0, c.low, 0), at(1, c.high, 0), at(0, c.low, 1)}, {0, 1, 2}));
    const auto kit = load();
    ASSERT_TRUE(kit.has_value());
    // Exact comparison works because the heights are taken from the file without arithmetic.
    EXPECT_EQ(kit->audit.minY, c.low);
    EXPECT_EQ(kit->audit.maxY, c.high);
    EXPECT_EQ(kit->audit.groundedOK, c.grounded) << c.low << " .. " << c.high;
  }
}

TEST_F(HeroKitLoader, NamesOutsideTheFolderAndFoldersOfTheNameDoNotLoad) {
  const auto bytes = rawVhms(2, {{0, 0, 1}}, fourVertices(), {0, 1, 2});
  // The content is valid, so the refusal below can come from the name alone.
  vaulttest::writeBytes(root.path() / "outside.vhmesh", bytes);
  EXPECT_FALSE(load("../outside.vhmesh").has_value());
  // Nothing was put under this name in this test, so a directory can take it. The path then exists
  // but is not a file to read.
  std::filesystem::create_directories(root.path() / "dev" / kName);
  EXPECT_FALSE(load().has_value());
}

TEST(HeroKitAudit, JsonHasTheFieldNamesInOrderAndDecodesBack) {
  const KezHeroKitAuditV1040 audit{"Hero_CoopMoverBot_V1040.vhmesh", 3, 400, 120, 0.0f, 1.52f, 23000, true};
  const auto json = toJson(audit);
  // Collected before any parsing, because a plain nlohmann::json object sorts its keys and would
  // lose the written order. Decoding from such a sorted object shows that the reader goes by name.
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"filename", "meshletCount", "vertexCount", "triangleCount",
                                            "minY", "maxY", "fileSizeBytes", "groundedOK"}));
  EXPECT_EQ(decodeHeroKitAudit(nlohmann::json::parse(json.dump())).value(), audit);
  auto missing = nlohmann::json::parse(json.dump());
  missing.erase("groundedOK");
  // A missing flag is an error and is not taken as false.
  EXPECT_FALSE(decodeHeroKitAudit(missing).ok());
}

}  // namespace
