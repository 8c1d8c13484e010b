// The hero showcase on the software GPU: the six kits the vault builder generates, placed in
// catalog order on the studio floor, written as an opaque 1600 x 900 PNG (kept as a test artifact).

#include <algorithm>
#include <cmath>
#include <fstream>

#include "engine/herokit/KezMetal4HeroShowcaseRendererV1040.h"
#include "engine/vault/VaultTestSupport.h"
#include "platform/canvas/Png.h"
#include "support/ScratchVault.h"

namespace {

namespace catalog = KezBlenderHeroKitCatalogV1040;
using Renderer = KezMetal4HeroShowcaseRendererV1040;

// The hero kits the vault builder writes into the build's resources.
std::filesystem::path buildHeroKits() { return test_support::buildResourcesFolder() / "HearthstockPack"; }

// Rows are filled by the kits that were found, in catalog order, so a row number equals a catalog
// index just when no earlier kit is missing. The values must agree with the renderer's own
// placements, or the windows taken around screenPoint miss the kits.
const float3 kPlacements[6] = {{-3.8f, 0, -1.5f}, {0, 0.45f, -1.6f}, {3.7f, 0, -1.4f},
                               {-2.1f, 0, 2.1f},  {0.9f, 0, 2.2f},   {3.4f, 0.05f, 2.0f}};

// Where a point `height` above placement `row` lands in the proof, from the proof's camera.
std::pair<int, int> screenPoint(int row, float height = 0.5f) {
  // The field of view is in degrees, and the camera looks slightly down from in front of the
  // floor. A camera change in the renderer has to be repeated here.
  const float4x4 viewProjection = Renderer::makePerspective(44.0f, 1600.0f / 900.0f, 0.1f, 80.0f) *
                                  Renderer::makeLookAt({0, 3.85f, 9.2f}, {0, 0.72f, 0}, {0, 1, 0});
  const float3 p = kPlacements[row];
  const float4 clip = viewProjection * float4{p.x, p.y + height, p.z, 1};
  // Clip space runs from -1 to 1 with y upwards, while image rows count downwards, hence the
  // flipped sign for y. A point at the centre, 0 and 0, lands on pixel (800, 450).
  return {static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * 1600),
          static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * 900)};
}

class HeroShowcase : public vaulttest::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    // A skip or a fatal failure inside the base SetUp returns from that function alone, so without
    // this check the code below would go on without a usable device.
    if (IsSkipped() || HasFatalFailure()) return;
    renderer = Renderer::make(device);
    ASSERT_NE(renderer, nullptr);
    folders.heroKitDevelopmentFolder = (root.path() / "kits").string() + "/";
    // The folder exists but is empty until copyKits runs, so a test that does not call it renders
    // the bare floor.
    std::filesystem::create_directories(root.path() / "kits");
  }

  // Copies the generated kits into the searched folder, all but the excluded ones.
  void copyKits(std::initializer_list<std::string_view> excluded = {}) {
    if (!std::filesystem::is_directory(buildHeroKits())) {
      // The skip leaves this helper but not the test that called it, which is why each caller
      // checks IsSkipped() straight afterwards.
      GTEST_SKIP() << "the vault builder has not generated " << buildHeroKits()
                   << " (target gloamhold_vault_assets)";
    }
    for (const auto name : catalog::canonicalFilenames) {
      if (std::find(excluded.begin(), excluded.end(), name) != excluded.end()) continue;
      // By default copy_file throws when the target exists, so a test cannot copy the same kit
      // twice into its folder.
      std::filesystem::copy_file(buildHeroKits() / name, root.path() / "kits" / name);
    }
  }

  std::vector<std::string> filenames(const HeroShowcaseProof& proof) {
    std::vector<std::string> out;
    for (const auto& audit : proof.audits) out.push_back(audit.filename);
    return out;
  }

  // Pixels of the proof that differ from those of `other` by more than a little.
  static int differingPixels(const platform::canvas::Bitmap& a, const platform::canvas::Bitmap& b, int x0,
                             int y0, int x1, int y1) {
    // The rectangle is half open and is not clipped to the image, so callers must keep it inside.
    // The three colour differences are added up before the comparison, and alpha is left out.
    int count = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const auto p = a.pixel(x, y), q = b.pixel(x, y);
        if (std::fabs(p.red - q.red) + std::fabs(p.green - q.green) + std::fabs(p.blue - q.blue) > 0.1)
          ++count;
      }
    }
    return count;
  }

  std::shared_ptr<Renderer> renderer;
  vaulttest::TempFolder root;
  AssetSearchFolders folders;
};

TEST_F(HeroShowcase, RendersTheSixKitsInCatalogOrderIntoAnOpaqueProof) {
  copyKits();
  if (IsSkipped()) return;
  const auto png = std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / "hero_showcase_1600x900.png";
  std::filesystem::remove(png);
  const auto proof = renderer->auditAndRenderShowcaseProof(png, folders);
  ASSERT_TRUE(proof.proofWritten) << proof.failure;
  EXPECT_EQ(filenames(proof),
            std::vector<std::string>(catalog::canonicalFilenames.begin(), catalog::canonicalFilenames.end()));
  for (const auto& audit : proof.audits) {
    EXPECT_TRUE(audit.groundedOK) << audit.filename;
    EXPECT_GT(audit.triangleCount, 50) << audit.filename;
  }

  const auto image = platform::canvas::readPng(png);
  ASSERT_TRUE(image.ok());
  ASSERT_EQ(image->width(), 1600);
  ASSERT_EQ(image->height(), 900);
  for (std::size_t i = 3; i < image->bytes().size(); i += 4)
    ASSERT_EQ(image->bytes()[i], 255) << "not opaque";
  // Stored without an alpha channel: 8-bit truecolour (colour type 2) in the header chunk, which
  // follows the 8-byte signature, its length and type, and the width and height.
  std::ifstream file(png, std::ios::binary);
  std::vector<char> header(26);
  ASSERT_TRUE(file.read(header.data(), static_cast<std::streamsize>(header.size())));
  EXPECT_EQ(std::string(header.data() + 12, 4), "IHDR");
  EXPECT_EQ(header[24], 8) << "bit depth";
  EXPECT_EQ(header[25], 2) << "colour type";
  ASSERT_TRUE(platform::canvas::readPngHeader(png).ok());
  EXPECT_FALSE(platform::canvas::readPngHeader(png)->hasAlpha);

  // The floor alone, for comparison: every placement shows a kit standing on it.
  const auto floorPng = root.path() / "floor.png";
  auto empty = folders;
  empty.heroKitDevelopmentFolder = (root.path() / "none").string() + "/";
  const auto floorOnly = renderer->auditAndRenderShowcaseProof(floorPng, empty);
  ASSERT_TRUE(floorOnly.proofWritten) << floorOnly.failure;
  EXPECT_TRUE(floorOnly.audits.empty());
  const auto floorImage = platform::canvas::readPng(floorPng);
  ASSERT_TRUE(floorImage.ok());
  for (int row = 0; row < 6; ++row) {
    const auto [x, y] = screenPoint(row);
    EXPECT_GT(differingPixels(*image, *floorImage, x - 40, y - 40, x + 40, y + 40), 800)
        << "no kit near (" << x << ", " << y << ")";
  }
  // The floor itself is lit: its centre is brighter than the clear colour at the top.
  const auto centre = floorImage->pixel(800, 700), top = floorImage->pixel(800, 5);
  EXPECT_GT(centre.red + centre.green + centre.blue, top.red + top.green + top.blue);
}

TEST_F(HeroShowcase, AMissingKitMovesTheLaterKitsOneRowForward) {
  copyKits({catalog::canonicalFilenames[0]});
  if (IsSkipped()) return;
  const auto proof = renderer->auditAndRenderShowcaseProof(root.path() / "five.png", folders);
  ASSERT_TRUE(proof.proofWritten) << proof.failure;
  // A kit that is not found leaves no audit at all, rather than a failed one, so the list shrinks
  // to five.
  ASSERT_EQ(proof.audits.size(), 5u);
  EXPECT_EQ(proof.audits[0].filename, catalog::canonicalFilenames[1]);

  // The chandelier now stands at the first placement and the last placement stays empty floor.
  auto empty = folders;
  empty.heroKitDevelopmentFolder = (root.path() / "none").string() + "/";
  ASSERT_TRUE(renderer->auditAndRenderShowcaseProof(root.path() / "floor.png", empty).proofWritten);
  std::filesystem::create_directories(root.path() / "chandelier");
  // Under the first catalog name the chandelier gets the first row whether or not rows close up
  // over missing kits, so the reference image does not depend on the rule being tested.
  std::filesystem::copy_file(buildHeroKits() / catalog::canonicalFilenames[1],
                             root.path() / "chandelier" / catalog::canonicalFilenames[0]);
  auto chandelierFirst = folders;
  chandelierFirst.heroKitDevelopmentFolder = (root.path() / "chandelier").string() + "/";
  ASSERT_TRUE(renderer->auditAndRenderShowcaseProof(root.path() / "one.png", chandelierFirst).proofWritten);
  const auto five = platform::canvas::readPng(root.path() / "five.png");
  const auto floor = platform::canvas::readPng(root.path() / "floor.png");
  const auto one = platform::canvas::readPng(root.path() / "one.png");
  ASSERT_TRUE(five.ok() && floor.ok() && one.ok());
  // High up, where no other kit reaches: the chandelier's upper tiers.
  const auto [x0, y0] = screenPoint(0, 1.9f);
  EXPECT_EQ(differingPixels(*five, *one, x0 - 40, y0 - 30, x0 + 40, y0 + 30), 0)
      << "the first placement shows the chandelier exactly as when it is the only kit";
  // Without this, the zero difference above could also come from two windows that both show bare
  // floor.
  EXPECT_GT(differingPixels(*five, *floor, x0 - 40, y0 - 30, x0 + 40, y0 + 30), 100);
  const auto [x5, y5] = screenPoint(5);
  // Five kits fill rows 0 to 4, so row 5 must match the floor image.
  EXPECT_EQ(differingPixels(*five, *floor, x5 - 40, y5 - 40, x5 + 40, y5 + 40), 0);
}

TEST_F(HeroShowcase, AProofIntoAMissingFolderCreatesIt) {
  const auto png = root.path() / "a" / "b" / "proof.png";
  // No kits were copied, so this also shows that a proof without a single kit still counts as
  // written.
  const auto proof = renderer->auditAndRenderShowcaseProof(png, folders);
  EXPECT_TRUE(proof.proofWritten) << proof.failure;
  EXPECT_TRUE(std::filesystem::is_regular_file(png));
}

TEST_F(HeroShowcase, AProofThatCannotBeWrittenIsReportedAsFailed) {
  copyKits();
  if (IsSkipped()) return;
  vaulttest::writeBytes(root.path() / "occupied", {1});
  // Below a file, and as a folder that exists.
  for (const auto& png : {root.path() / "occupied" / "proof.png", root.path() / "kits"}) {
    const auto proof = renderer->auditAndRenderShowcaseProof(png, folders);
    EXPECT_FALSE(proof.proofWritten) << png;
    EXPECT_FALSE(proof.failure.empty());
    EXPECT_EQ(proof.audits.size(), 6u) << "the audits come back all the same";
  }
}

TEST_F(HeroShowcase, WriterRefusesATextureThatIsNotBGRA8) {
  platform::gpu::TextureDescriptor desc;
  // Only the format is unsuitable here; the texture itself is created successfully, so the refusal
  // comes from the writer.
  desc.format = platform::gpu::PixelFormat::rgba16Float;
  desc.width = 4;
  desc.height = 4;
  desc.usage = platform::gpu::TextureUsage::renderTarget;
  const auto texture = device->makeTexture(desc);
  ASSERT_NE(texture, nullptr);
  EXPECT_FALSE(Renderer::writeBGRA8TextureToPNG(*texture, root.path() / "x.png"));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "x.png"));
}

TEST(HeroShowcaseMatrices, LookAtPerspectiveAndTRSMatchTheirDefinitions) {
  const float4x4 view = Renderer::makeLookAt({0, 0, 1}, {0, 0, 0}, {0, 1, 0});
  // The braces list columns, so the last group is the translation: an eye at z = 1 moves the world
  // by -1 along z.
  const float4x4 expected{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 1}};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(view.columns[c][r], expected.columns[c][r]) << c << "," << r;
  }
  const float4x4 projection = Renderer::makePerspective(44, 1600.0f / 900.0f, 0.1f, 80);
  // With 44 degrees the vertical scale is 1 / tan(22°) = 2.47509, and dividing it by the aspect
  // 16/9 gives 1.39224.
  EXPECT_NEAR(projection.columns[0][0], 1.3922362f, 1e-6f);
  EXPECT_NEAR(projection.columns[1][1], 2.4750867f, 1e-6f);
  // This is far / (near - far) = 80 / -79.9, and the entry in the last column is near times that.
  // Together they map the near plane to depth 0 and the far plane to depth 1.
  EXPECT_NEAR(projection.columns[2][2], -1.0012516f, 1e-6f);
  EXPECT_EQ(projection.columns[2][3], -1.0f);
  EXPECT_NEAR(projection.columns[3][2], -0.10012516f, 1e-7f);
  EXPECT_EQ(projection.columns[3][3], 0.0f);

  const float4x4 trs = Renderer::makeTRS({1, 2, 3}, 0.5f, 2);
  // The point is scaled to (2, 0, 0), turned about y by 0.5 radians to (2 cos, 0, -2 sin), and
  // then moved by (1, 2, 3).
  const float4 moved = trs * float4{1, 0, 0, 1};
  EXPECT_NEAR(moved.x, 1 + 2 * std::cos(0.5f), 1e-6f);
  EXPECT_NEAR(moved.z, 3 - 2 * std::sin(0.5f), 1e-6f);
  EXPECT_EQ(moved.y, 2.0f);
}

}  // namespace
