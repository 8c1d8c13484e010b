// The facecam feed with the real segmenters: the selfie-segmentation model on photographs and on
// the synthetic camera, and the classical fallback when the model is absent or damaged.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "platform/camera/CameraSource.h"
#include "platform/canvas/Png.h"
#include "platform/foundation/Files.h"
#include "platform/vision/PeoplePhotographs.h"
#include "studio/creator/KezCreatorCameraFeedV1045.h"

namespace {

namespace fs = std::filesystem;
using Mode = KezFacecamBackgroundModeV1045;
using platform::vision::BgraImage;
using platform::vision::GrayImage;

fs::path modelPath() {
  return fs::path(GLOAM_RESOURCES_DIR) / "SelfieSegmentation" / platform::vision::kSelfieSegmentationFile;
}
fs::path artifacts() { return fs::path(GLOAM_TEST_ARTIFACTS_DIR) / "studio" / "facecam"; }

// makeSegmenter's segmenter and what it wrote on stderr.
struct Made {
  std::unique_ptr<platform::vision::PersonSegmenter> segmenter;
  std::string stderrText;
};
Made makeSegmenter(const fs::path& model) {
  testing::internal::CaptureStderr();
  auto segmenter = KezCreatorCameraFeedV1045::makeSegmenter(model);
  return {std::move(segmenter), testing::internal::GetCapturedStderr()};
}

TEST(FacecamSegmenter, FallsBackToTheClassicalSegmenterAndSaysSoOnce) {
  fs::create_directories(artifacts());
  const fs::path damaged = artifacts() / "damaged.tflite";
  std::vector<std::uint8_t> bytes(4096, 0x5a);
  if (fs::exists(modelPath())) {
    bytes = platform::readFile(modelPath(), 16 << 20).value();
    bytes[bytes.size() / 2] ^= 0x01;
  }
  ASSERT_TRUE(platform::writeFileAtomically(damaged, bytes).ok());
  for (const fs::path& path : {artifacts() / "missing.tflite", damaged}) {
    const Made made = makeSegmenter(path);
    ASSERT_TRUE(made.segmenter);
    EXPECT_NE(made.stderrText.find("using the classical person segmenter"), std::string::npos)
        << made.stderrText;
    EXPECT_EQ(std::count(made.stderrText.begin(), made.stderrText.end(), '\n'), 1) << made.stderrText;
    const auto mask = made.segmenter->segment(platform::syntheticCameraScene(320, 240, 0));
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->width, 160) << "the classical segmenter works on a 160-wide copy";
  }
}

TEST(FacecamSegmenter, TheModelLoadsWithoutAWord) {
  if (!fs::exists(modelPath()))
    GTEST_SKIP() << "no model at " << modelPath() << " (scripts/setup.sh fetches it)";
  const Made model = makeSegmenter(modelPath());
  EXPECT_EQ(model.stderrText, "");
  const auto mask = model.segmenter->segment(platform::syntheticCameraScene(320, 240, 0));
  ASSERT_TRUE(mask.has_value());
  EXPECT_EQ(mask->width, 256);
}

// Segmentation runs on the feed's own queue, where the frame is delivered, never on the thread
// that started the feed (the studio's main thread).
TEST(FacecamSegmenter, SegmentsOnTheFeedsQueue) {
  class ThreadRecorder final : public platform::vision::PersonSegmenter {
   public:
    explicit ThreadRecorder(std::unique_ptr<platform::vision::PersonSegmenter> inner)
        : inner_(std::move(inner)) {}
    std::optional<GrayImage> segment(const BgraImage& frame) override {
      thread = std::this_thread::get_id();
      return inner_->segment(frame);
    }
    std::atomic<std::thread::id> thread;

   private:
    std::unique_ptr<platform::vision::PersonSegmenter> inner_;
  };
  testing::internal::CaptureStderr();
  auto recorder = std::make_unique<ThreadRecorder>(KezCreatorCameraFeedV1045::makeSegmenter(modelPath()));
  testing::internal::GetCapturedStderr();
  ThreadRecorder* seen = recorder.get();
  auto feed = KezCreatorCameraFeedV1045::create(platform::makeSyntheticCameraSource(), std::move(recorder));
  std::promise<std::thread::id> delivered;
  std::atomic<bool> once{false};
  feed->setOnFrameReady([&](std::shared_ptr<const platform::canvas::Bitmap>) {
    if (!once.exchange(true)) delivered.set_value(std::this_thread::get_id());
  });
  feed->start([](bool, std::string) {});
  auto future = delivered.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const std::thread::id queue = future.get();
  feed->setOnFrameReady(nullptr);
  feed->stopAndWait();
  EXPECT_EQ(seen->thread.load(), queue);
  EXPECT_NE(queue, std::this_thread::get_id());
}

// Premultiplied frames over a grey checkerboard, so transparency shows, in a grid of cells.
class ContactSheet {
 public:
  ContactSheet(int columns, int rows) : columns_(columns), sheet_(columns * kCellW, rows * kCellH) {}
  void place(int column, int row, const BgraImage& frame) {
    cv::Mat src(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.data())), cell;
    cv::resize(src, cell, cv::Size(kCellW, kCellH), 0, 0, cv::INTER_AREA);
    for (int y = 0; y < kCellH; ++y)
      for (int x = 0; x < kCellW; ++x) {
        const std::uint8_t* p = cell.ptr<std::uint8_t>(y) + 4 * x;
        const int checker = ((x / 12 + y / 12) % 2) ? 200 : 120;
        std::uint8_t* out =
            sheet_.data() + 4 * ((static_cast<std::size_t>(row) * kCellH + y) * sheet_.width() +
                                 static_cast<std::size_t>(column) * kCellW + x);
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(p[c] + checker * (255 - p[3]) / 255);
        out[3] = 255;
      }
  }
  void write(const fs::path& path) const {
    ASSERT_TRUE(platform::canvas::writePng(path, sheet_).ok()) << path;
  }

 private:
  static constexpr int kCellW = 320, kCellH = 240;
  int columns_;
  platform::canvas::Bitmap sheet_;
};

// Mean alpha (0-1) of a mirrored frame over a box given in camera coordinates.
double alphaOver(const BgraImage& frame, const nlohmann::json& box) {
  return visiontest::boxMean(box, [&](int x, int y) { return frame.at(frame.width() - 1 - x, y)[3]; });
}

// Every background mode, mirrored as the studio shows it, on the photographs (a still camera)
// with the model: the cut-out is opaque over the people and clear over the room. The frames go
// to a contact sheet, one row per photograph, one column per mode.
TEST(FacecamSegmenter, TheModelCutsThePeopleOutOfPhotographsInEveryMode) {
  if (!fs::exists(modelPath()))
    GTEST_SKIP() << "no model at " << modelPath() << " (scripts/setup.sh fetches it)";
  const auto regions = visiontest::peopleRegions();
  if (!regions) GTEST_SKIP() << "no photographs in " << visiontest::peopleFolder();
  ContactSheet sheet(3, static_cast<int>((*regions)["images"].size()));
  int row = 0;
  for (const auto& entry : (*regions)["images"]) {
    const std::string name = entry["file"];
    const BgraImage photo = visiontest::readPhoto(name);
    ASSERT_FALSE(photo.empty()) << name;
    auto feed =
        KezCreatorCameraFeedV1045::create(nullptr, KezCreatorCameraFeedV1045::makeSegmenter(modelPath()));
    for (Mode mode : facecam_background_mode::allCases) {
      feed->updateSettings(mode, true);
      BgraImage out;
      for (int i = 0; i < 5; ++i) out = feed->processFrame(photo);  // a still camera, settled
      ASSERT_EQ(out.width(), photo.width());
      sheet.place(static_cast<int>(mode), row, out);
      if (mode != Mode::cutoutNoBackground) continue;
      for (const auto& box : entry["person"]) EXPECT_GE(alphaOver(out, box), 0.9) << name << box.dump();
      for (const auto& box : entry["background"]) EXPECT_LE(alphaOver(out, box), 0.05) << name << box.dump();
    }
    ++row;
  }
  fs::create_directories(artifacts());
  sheet.write(artifacts() / "facecam-photographs.png");
}

// Share of the synthetic figure that a mirrored cut-out keeps opaque, and of the room it clears.
std::pair<double, double> keptAndCleared(const BgraImage& out, const GrayImage& truth) {
  std::int64_t figure = 0, kept = 0, room = 0, cleared = 0;
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      const bool opaque = out.at(out.width() - 1 - x, y)[3] >= 128;
      if (truth.at(x, y)) {
        ++figure;
        kept += opaque;
      } else {
        ++room;
        cleared += !opaque;
      }
    }
  return {static_cast<double>(kept) / figure, static_cast<double>(cleared) / room};
}

// The synthetic camera after 60 s (1,800 frames at 30 fps), the figure moving for the first 15 s
// and then still: the classical fallback, fed every frame, still cuts the figure out; the model
// needs no history beyond its smoothing. Both rows go to a contact sheet, one column per mode.
TEST(FacecamSegmenter, TheSyntheticCameraAfterSixtySecondsInEveryMode) {
  constexpr int kFrames = 1800, kStillFrom = 450;
  ContactSheet sheet(3, 2);
  auto classical =
      KezCreatorCameraFeedV1045::create(nullptr, platform::vision::makeClassicalPersonSegmenter());
  classical->updateSettings(Mode::cutoutNoBackground, true);
  for (int index = 0; index < kFrames; ++index)
    classical->processFrame(platform::syntheticCameraScene(640, 480, std::min(index, kStillFrom)));
  GrayImage truth;
  const BgraImage still = platform::syntheticCameraScene(640, 480, kStillFrom, &truth);
  for (Mode mode : facecam_background_mode::allCases) {
    classical->updateSettings(mode, true);
    const BgraImage out = classical->processFrame(still);
    sheet.place(static_cast<int>(mode), 1, out);
    if (mode != Mode::cutoutNoBackground) continue;
    const auto [kept, cleared] = keptAndCleared(out, truth);
    std::printf("classical after 60 s: figure kept %.3f, room cleared %.3f\n", kept, cleared);
    EXPECT_GT(kept, 0.9);
    EXPECT_GT(cleared, 0.9);
  }
  if (fs::exists(modelPath())) {
    auto model =
        KezCreatorCameraFeedV1045::create(nullptr, KezCreatorCameraFeedV1045::makeSegmenter(modelPath()));
    for (Mode mode : facecam_background_mode::allCases) {
      model->updateSettings(mode, true);
      BgraImage out;
      for (int index = kFrames - 3; index <= kFrames; ++index)
        out = model->processFrame(platform::syntheticCameraScene(640, 480, index));
      sheet.place(static_cast<int>(mode), 0, out);
    }
  }
  fs::create_directories(artifacts());
  sheet.write(artifacts() / "facecam-synthetic-60s.png");
}

}  // namespace
