#include "studio/creator/KezViralAutoClipper9x16V1030.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/canvas/Png.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

namespace {

namespace clipper = KezViralAutoClipper9x16V1030;
using platform::canvas::Bitmap;

std::filesystem::path artifacts() { return std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / "studio"; }

TEST(ViralClipExport, ThreeSecondsAtThirtyReadBackAsNinetyFramesOfVerticalH264) {
  test_support::TempFolder folder;
  const auto output = folder / "nested" / "clip.mp4";
  std::filesystem::create_directories(output.parent_path());
  // The path is already taken by a small text file, so the size and stream checks below also show
  // that the export replaces what it finds there.
  std::ofstream(output) << "an earlier file";
  const KezViralClipReceiptV1030 receipt =
      clipper::exportVerticalViralClip("night raid", "Triple Kill!", "x3 COMBO", nullptr, output, 3.0, 30);
  EXPECT_EQ(receipt.outputPath, output.string());
  EXPECT_EQ(receipt.width, 1080);
  EXPECT_EQ(receipt.height, 1920);
  // 3.0 s at 30 fps make 90 frames, and the movie read back further down must hold one packet for
  // each.
  EXPECT_EQ(receipt.frameCount, 90);
  EXPECT_DOUBLE_EQ(receipt.durationSeconds, 3.0);
  EXPECT_EQ(receipt.gameTitle, "night raid");
  EXPECT_EQ(receipt.highlightHeadline, "Triple Kill!");
  EXPECT_EQ(receipt.fileSizeBytes, static_cast<std::int64_t>(std::filesystem::file_size(output)));

  const platform::MovieInfo info = platform::readMovieInfo(output);
  const platform::MediaStreamInfo* video = info.firstStream(platform::MediaStreamKind::video);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->codec, "h264");
  EXPECT_EQ(video->width, 1080);
  EXPECT_EQ(video->height, 1920);
  EXPECT_EQ(video->packetCount, 90);
  EXPECT_NEAR(info.durationSeconds, 3.0, 0.05);
  EXPECT_EQ(info.firstStream(platform::MediaStreamKind::audio), nullptr);

  // ordered_json keeps the order of insertion, so the key list pins the order in which toJson
  // writes. A plain nlohmann::json would sort the keys by name.
  const nlohmann::ordered_json json = toJson(receipt);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"outputPath", "width", "height", "frameCount", "durationSeconds",
                                            "fileSizeBytes", "gameTitle", "highlightHeadline"}));
  EXPECT_EQ(receiptFromJson(nlohmann::json::parse(json.dump())).value(), receipt);
  // A number where the path's text belongs comes back as a failed result rather than an exception.
  EXPECT_FALSE(receiptFromJson(nlohmann::json{{"outputPath", 3}}).ok());
}

TEST(ViralClipExport, ShortClipsAreRaisedToThirtyFramesAndTheDefaultNamesNeverClash) {
  // XDG_VIDEOS_DIR holds for the whole process: it turns the default folder to this temporary one
  // for the two exports and is removed right after them.
  test_support::TempFolder videos;
  ::setenv("XDG_VIDEOS_DIR", videos.path().c_str(), 1);
  // The clock stands still, so both exports fall into the second 1760000000, with the .4 left out
  // of the name. The second one finds that name taken and gets the suffix -2.
  platform::ManualClock clock(0, 1'760'000'000.4);
  const auto first =
      clipper::exportVerticalViralClip("Three Word Title", "h", "b", nullptr, std::nullopt, 0.5, 30, clock);
  const auto second =
      clipper::exportVerticalViralClip("Three Word Title", "h", "b", nullptr, std::nullopt, 0.5, 30, clock);
  ::unsetenv("XDG_VIDEOS_DIR");
  // 0.5 s at 30 fps would be 15 frames, below the minimum of 30. The receipt reports the raised
  // length, 30 / 30 = 1.0 s, not the one asked for.
  EXPECT_EQ(first.frameCount, 30);
  EXPECT_DOUBLE_EQ(first.durationSeconds, 1.0);
  EXPECT_EQ(std::filesystem::path(first.outputPath),
            videos / "VornhollowClips" / "Three_Word_Title_Highlight_1760000000.mp4");
  EXPECT_EQ(std::filesystem::path(second.outputPath).filename(),
            "Three_Word_Title_Highlight_1760000000-2.mp4");
  EXPECT_EQ(
      platform::readMovieInfo(first.outputPath).firstStream(platform::MediaStreamKind::video)->packetCount,
      30);
  EXPECT_EQ(
      platform::readMovieInfo(second.outputPath).firstStream(platform::MediaStreamKind::video)->packetCount,
      30);
}

TEST(ViralClipExport, FileNamesKeepTheTitleButNeverLeaveTheFolder) {
  test_support::TempFolder folder;
  const auto path = clipper::reserveClipFile(folder.path(), "../Dusk Raid: Ω", "_Highlight_", 42);
  EXPECT_EQ(path.parent_path(), folder.path());
  // The slash and the spaces become underscores, while the colon and the Ω stay. Without its slash
  // the leading .. is just part of a file name and no longer points to the parent folder.
  EXPECT_EQ(path.filename(), ".._Dusk_Raid:_Ω_Highlight_42.mp4");
  // The file exists as soon as the call returns, so the name is taken before any movie data is
  // written.
  EXPECT_TRUE(std::filesystem::exists(path));
}

// A full disk ends the export with the writer's error and leaves nothing new in the folder: no
// truncated movie, no partial file, no reserved name; an earlier file at the output stays.
TEST(ViralClipExport, AWriterThatFailsEndsTheExportWithItsErrorAndLeavesNoHalfFile) {
  test_support::TempFolder videos;
  std::filesystem::create_directories(videos / "VornhollowClips");
  std::ofstream(videos / "VornhollowClips" / "earlier.mp4") << "an earlier clip";
  ::setenv("XDG_VIDEOS_DIR", videos.path().c_str(), 1);
  for (const std::optional<std::filesystem::path>& output :
       {std::optional<std::filesystem::path>{}, std::optional{videos / "VornhollowClips" / "earlier.mp4"}}) {
    SCOPED_TRACE(output ? "a given output" : "the default output");
    try {
      test_support::FileSizeLimit limit(64 * 1024);
      clipper::exportVerticalViralClip("T", "H", "B", nullptr, output, 3.0, 30);
      ADD_FAILURE() << "the export reported success on a full disk";
    } catch (const platform::MediaError& e) {
      EXPECT_EQ(e.code(), platform::MediaErrorCode::writeFailed);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(videos / "VornhollowClips"))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"earlier.mp4"});
    EXPECT_EQ(std::filesystem::file_size(videos / "VornhollowClips" / "earlier.mp4"), 15u);
  }
  ::unsetenv("XDG_VIDEOS_DIR");
}

TEST(ViralClipExport, AFolderThatCannotBeMadeRaisesTheFileSystemsError) {
  test_support::TempFolder folder;
  // A regular file stands where the clip's parent folder would have to be. The error is the file
  // system's own type, unlike the MediaError of a failing writer.
  std::ofstream(folder / "file") << "x";
  EXPECT_THROW(clipper::exportVerticalViralClip("T", "H", "B", nullptr, folder / "file" / "clip.mp4", 1, 30),
               std::filesystem::filesystem_error);
}

TEST(ViralClipFrames, ProgressBarShakeAndStill) {
  Bitmap first(1080, 1920), last(1080, 1920), middle(1080, 1920);
  clipper::drawFrame(first, "night raid", "Triple Kill!", "x3 COMBO", nullptr, 0, 90);
  clipper::drawFrame(middle, "night raid", "Triple Kill!", "x3 COMBO", nullptr, 31, 90);
  clipper::drawFrame(last, "night raid", "Triple Kill!", "x3 COMBO", nullptr, 89, 90);
  // The bar (bottom-left origin: y 86-100) is empty on the first frame and 968 wide on the last.
  const int barRow = 1920 - 93;
  EXPECT_LT(first.pixel(60, barRow).red, 0.3);
  EXPECT_GT(last.pixel(60, barRow).red, 0.95);
  EXPECT_GT(last.pixel(1020, barRow).green, 0.75);
  EXPECT_LT(last.pixel(1030, barRow).red, 0.3);

  // A 1920 x 1080 still fills the width (102 % on the first frame) and keeps its aspect.
  Bitmap still(1920, 1080);
  still.fill(platform::canvas::Color::rgb(0, 1, 0));
  Bitmap withStill(1080, 1920);
  // At 102 % the still is 1101.6 wide and 1101.6 * 9 / 16, about 620, high, so it reaches 310
  // above the centre row 960. The probe 330 above the centre must show the background instead.
  clipper::drawFrame(withStill, "T", "H", "B", &still, 0, 90);
  EXPECT_GT(withStill.pixel(540, 960).green, 0.95);
  EXPECT_LT(withStill.pixel(540, 960 - 330).green, 0.2) << "above the still's 620 pt height";

  std::filesystem::create_directories(artifacts());
  ASSERT_TRUE(platform::canvas::writePng(artifacts() / "viral-clip-first.png", first).ok());
  ASSERT_TRUE(platform::canvas::writePng(artifacts() / "viral-clip-shake-peak.png", middle).ok());
  ASSERT_TRUE(platform::canvas::writePng(artifacts() / "viral-clip-last.png", last).ok());
}

}  // namespace
