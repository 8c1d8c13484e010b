/*
 * Runs the facecam self-test for real and holds its receipt against the PNG it wrote. The measured
 * ratios, a few pixels of the picture and the receipt's JSON form are checked in turn. A second
 * test drives the two ways in which writing the proof can fail, which surface as different
 * exception types.
 */
#include "studio/creator/KezCreatorFacecamSelfTestV1045.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/canvas/Png.h"
#include "support/TempFolder.h"

namespace {

TEST(FacecamSelfTest, RendersTheProofAndMeasuresTheCutOut) {
  const auto output =
      std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / "studio" / "proof" / "facecam-proof.png";
  // Clearing the folder makes the run create it anew, and keeps a picture from an earlier run from
  // passing for this one.
  std::filesystem::remove_all(output.parent_path());
  const KezCreatorFacecamSelfTestReceiptV1045 receipt =
      KezCreatorFacecamSelfTestV1045::runSelfTestAndRenderProof(output);
  EXPECT_EQ(receipt.proofPNGPath, output.string());
  EXPECT_NEAR(receipt.bgOcclusionTransparentRatio, 0.56, 0.02);
  EXPECT_NEAR(receipt.subjectOpaqueRatio, 0.42, 0.02);
  // The two ratios need not add up to 1: about 0.56 + 0.42 = 0.98, and the remainder, under 3%,
  // counts as neither transparent nor opaque.
  EXPECT_LT(receipt.bgOcclusionTransparentRatio + receipt.subjectOpaqueRatio, 1.0);
  EXPECT_GT(receipt.bgOcclusionTransparentRatio + receipt.subjectOpaqueRatio, 0.97);
  EXPECT_TRUE(receipt.replayKitAvailable);
  EXPECT_TRUE(receipt.dragAndScaleClampedOK);
  EXPECT_TRUE(receipt.micLevelMeterWorking);

  const auto png = platform::canvas::readPng(output);
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png->width(), 1280);
  EXPECT_EQ(png->height(), 720);
  // The cut-out sits at (970, 44) from the bottom left: its corner shows the backdrop, not the
  // subject's green-grey square.
  const auto corner = png->pixel(975, 720 - 44 - 250);
  // Pixel rows count from the top, so a height above the bottom is subtracted from 720: the corner
  // is read at row 720 - 44 - 250 = 426.
  EXPECT_NEAR(corner.red, 0.05, 0.03);
  EXPECT_NEAR(corner.blue, 0.16, 0.03);
  const auto face = png->pixel(970 + 128, 720 - 44 - 164);
  EXPECT_NEAR(face.red, 0.88, 0.03);

  // The ordered JSON type keeps insertion order, where the plain one sorts its keys, so the key
  // order can be checked here.
  const nlohmann::ordered_json json = toJson(receipt);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"proofPNGPath", "bgOcclusionTransparentRatio",
                                            "subjectOpaqueRatio", "replayKitAvailable",
                                            "dragAndScaleClampedOK", "micLevelMeterWorking"}));
  // Reading back goes through the plain, sorted type, so it must find fields by name and not by
  // position.
  EXPECT_EQ(selfTestReceiptFromJson(nlohmann::json::parse(json.dump())).value(), receipt);
}

TEST(FacecamSelfTest, FolderFailuresAreTheFileSystemsAndUnwritableFilesAreCreatorCamErrors) {
  test_support::TempFolder folder;
  std::ofstream(folder / "file") << "x";
  // The parent of the target is a regular file, so the folder cannot be made.
  EXPECT_THROW(KezCreatorFacecamSelfTestV1045::runSelfTestAndRenderProof(folder / "file" / "proof.png"),
               std::filesystem::filesystem_error);
  // Here the parent folder is fine and the target itself is a folder, so the failure comes from
  // writing the file.
  std::filesystem::create_directories(folder / "dir.png");
  try {
    KezCreatorFacecamSelfTestV1045::runSelfTestAndRenderProof(folder / "dir.png");
    FAIL() << "wrote a PNG over a folder";
  } catch (const StudioError& e) {
    EXPECT_EQ(e.error().domain, "CreatorCam");
    EXPECT_EQ(e.error().code, 3);
  }
}

}  // namespace
