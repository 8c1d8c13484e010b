// The forge with a stand-in renderer: what it stages before each frame, which files it writes and
// how they read back, the rows it skips, and the icon set's files byte for byte.

#include "engine/ship/VistrelSubmissionMediaForge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/FakeWorld.h"
#include "engine/ship/VistrelSubmissionPlan.h"
#include "platform/canvas/Png.h"
#include "support/TempFolder.h"

namespace {

namespace forge = VistrelSubmissionMediaForge;
using enginetest::FakeWorld;
namespace fs = std::filesystem;

struct RenderCall {
  std::int64_t width;
  std::int64_t height;
  std::int64_t stagedSlot;  // the last slot the world was staged for when the frame was asked for
  float orbitDistance;
};

// Frames of a plain warm colour; `failOnCall` makes one request come back empty.
class StandInRenderer {
 public:
  // failOnCall counts requests from 0. The default of -1 matches no request, so every frame is
  // then delivered.
  StandInRenderer(FakeWorld& world, int failOnCall = -1) : world_(world), failOnCall_(failOnCall) {}

  // The returned function captures this, so the StandInRenderer has to outlive it, and the world
  // has to outlive both.
  forge::OffscreenRenderer function() {
    return [this](std::int64_t width, std::int64_t height) {
      // The request is recorded before the failure check, so a failed one still counts and the
      // indices in calls stay in step with the requests. A slot of -1 means nothing had been
      // staged yet.
      calls.push_back(
          {width, height, world_.promoSlots.empty() ? -1 : world_.promoSlots.back(), world_.distance});
      VistrelOffscreenFrame frame;
      // The request has just been appended, so size() - 1 is its zero-based index. A frame whose
      // image was not set is how a failed render is reported.
      if (static_cast<int>(calls.size()) - 1 == failOnCall_) return frame;
      frame.image.emplace(static_cast<int>(width), static_cast<int>(height));
      frame.image->fill(platform::canvas::Color::rgb8(120, 80, 40));
      return frame;
    };
  }

  std::vector<RenderCall> calls;

 private:
  FakeWorld& world_;
  int failOnCall_;
};

// Binary mode keeps line endings untouched for the byte comparison. A file that cannot be opened
// reads as an empty string, not as an error.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Request i must match plan row i in size and slot. Since the slot is captured at the moment of
// the request, staging a row after its frame, or staging them all up front, would fail here.
TEST(SubmissionForge, StagesEachScreenshotBeforeItsFrameAtThePlansSize) {
  test_support::TempFolder folder;
  FakeWorld world;
  StandInRenderer renderer(world);
  const auto tally = forge::stageStoreScreenshots(world, renderer.function(), folder.path());

  // This is an ASSERT because the loop indexes calls by the plan's length and would run past the
  // end if requests were missing.
  ASSERT_EQ(renderer.calls.size(), forge::kScreenshotPlan.size());
  for (std::size_t i = 0; i < forge::kScreenshotPlan.size(); ++i) {
    const auto& row = forge::kScreenshotPlan[i];
    EXPECT_EQ(renderer.calls[i].width, row.width);
    EXPECT_EQ(renderer.calls[i].height, row.height);
    EXPECT_EQ(renderer.calls[i].stagedSlot, row.slot);
    const auto header = platform::canvas::readPngHeader(folder / std::string(row.fileName));
    ASSERT_TRUE(header.ok()) << row.fileName;
    EXPECT_EQ(header->width, row.width);
    EXPECT_EQ(header->height, row.height);
    EXPECT_FALSE(header->hasAlpha);
  }
  // Every staging converges the camera so the frame shows the scene's framing, not a blend.
  EXPECT_EQ(world.convergeCalls, static_cast<int>(forge::kScreenshotPlan.size()));
  EXPECT_EQ(tally.written, 8);
  EXPECT_TRUE(tally.allOpaque);
}

TEST(SubmissionForge, ARowWhoseFrameFailsIsSkippedAndTheOthersAreWritten) {
  test_support::TempFolder folder;
  FakeWorld world;
  // Index 3 is the fourth row, so 7 of the 8 screenshots remain.
  StandInRenderer renderer(world, /*failOnCall=*/3);
  const auto tally = forge::stageStoreScreenshots(world, renderer.function(), folder.path());
  EXPECT_EQ(tally.written, 7);
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder.path()))
    files.insert(entry.path().filename().string());
  // The directory holds exactly as many entries as were counted, so the failed row leaves neither
  // a file nor a partial one behind.
  EXPECT_EQ(files.size(), 7u);
  EXPECT_FALSE(files.count(std::string(forge::kScreenshotPlan[3].fileName)));
}

TEST(SubmissionForge, AScreenshotThatCannotBeWrittenIsNotCounted) {
  test_support::TempFolder folder;
  FakeWorld world;
  StandInRenderer renderer(world);
  // A folder where the file should go: the atomic write cannot replace it.
  fs::create_directories(folder / std::string(forge::kScreenshotPlan[5].fileName));
  // The frame for row 5 renders normally and it is the write that fails. The count drops to 7, but
  // the opacity verdict stays true because a failed write says nothing about the pixels.
  const auto tally = forge::stageStoreScreenshots(world, renderer.function(), folder.path());
  EXPECT_EQ(tally.written, 7);
  EXPECT_TRUE(tally.allOpaque);
}

TEST(SubmissionForge, IconSetWritesItsFilesByteForByteAndRestoresTheDistance) {
  test_support::TempFolder folder;
  FakeWorld world;
  // 0.72 * 30 = 21.6, which lies above the minimum distance of 12, so the factor itself is what
  // gets checked.
  world.distance = 30.0f;
  StandInRenderer renderer(world);
  const fs::path assets = folder / "Assets.xcassets";
  // The second run has to replace the files of the first, including the existing folders. It also
  // tests the restored distance: if a run left its closer distance in place, the world would not
  // be back at 30 after two of them.
  for (int run = 0; run < 2; ++run) forge::generateAppIconSet(world, renderer.function(), assets);

  ASSERT_EQ(renderer.calls.size(), 2u);
  EXPECT_EQ(renderer.calls[0].width, 1024);
  EXPECT_EQ(renderer.calls[0].height, 1024);
  EXPECT_EQ(renderer.calls[0].stagedSlot, 0);
  EXPECT_FLOAT_EQ(renderer.calls[0].orbitDistance, 0.72f * 30.0f);
  EXPECT_FLOAT_EQ(world.distance, 30.0f);

  // The exact text is compared, so spacing and the absence of a final newline matter as well as
  // the JSON content.
  EXPECT_EQ(fileText(assets / "Contents.json"), R"({ "info" : { "author" : "xcode", "version" : 1 } })");
  EXPECT_EQ(
      fileText(assets / "AppIcon.appiconset" / "Contents.json"),
      "{\n"
      "  \"images\" : [\n"
      "    { \"filename\" : \"AppIcon.png\", \"idiom\" : \"universal\", \"platform\" : \"ios\", \"size\" : "
      "\"1024x1024\" },\n"
      "    { \"filename\" : \"AppIcon.png\", \"idiom\" : \"mac\", \"scale\" : \"2x\", \"size\" : \"512x512\" "
      "}\n"
      "  ],\n"
      "  \"info\" : { \"author\" : \"xcode\", \"version\" : 1 }\n"
      "}");
  const auto icon = platform::canvas::readPngHeader(assets / "AppIcon.appiconset" / "AppIcon.png");
  ASSERT_TRUE(icon.ok());
  EXPECT_EQ(icon->width, 1024);
  EXPECT_FALSE(icon->hasAlpha);
}

// 0.72 * 13 = 9.36 would be nearer than the limit, so the distance used is 12.
TEST(SubmissionForge, IconSetNeverClosesInNearerThanTwelve) {
  test_support::TempFolder folder;
  FakeWorld world;
  world.distance = 13.0f;
  StandInRenderer renderer(world);
  forge::generateAppIconSet(world, renderer.function(), folder / "Assets");
  EXPECT_FLOAT_EQ(renderer.calls.at(0).orbitDistance, 12.0f);
}

// Both Contents.json files must be absent after a failure, which means they may be written only
// once the icon exists; otherwise a catalogue would name a missing picture. The distance was not
// set here, so 25 is what FakeWorld starts with, and it must be back even though the call threw.
TEST(SubmissionForge, AnIconThatDidNotRenderIsAnErrorAndNoMarkerNamesIt) {
  test_support::TempFolder folder;
  FakeWorld world;
  StandInRenderer renderer(world, /*failOnCall=*/0);
  EXPECT_THROW(forge::generateAppIconSet(world, renderer.function(), folder / "Assets"),
               fs::filesystem_error);
  EXPECT_FALSE(fs::exists(folder / "Assets" / "AppIcon.appiconset" / "Contents.json"));
  EXPECT_FALSE(fs::exists(folder / "Assets" / "Contents.json"));
  EXPECT_FLOAT_EQ(world.distance, 25.0f);
}

TEST(SubmissionForge, AFolderThatCannotBeMadeThrowsBeforeAnythingIsRendered) {
  test_support::TempFolder folder;
  // The stream is a temporary that closes at the end of the statement, so the file is on disk
  // before the forge runs. A regular file at that path stops the folder from being created.
  std::ofstream(folder / "blocker") << "a file where the pack's folder should be";
  FakeWorld world;
  StandInRenderer renderer(world);
  EXPECT_THROW(forge::generateCompleteASCSubmissionPack(world, renderer.function(), folder / "blocker"),
               fs::filesystem_error);
  EXPECT_TRUE(renderer.calls.empty());
}

}  // namespace
