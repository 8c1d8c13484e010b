#include "studio/creator/KezCreatorCameraFeedV1045.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/vision/ImageFilters.h"
#include "studio/creator/CreatorTestSupport.h"

namespace {

using creator_test::CameraCalls;
using creator_test::CountingCamera;
using creator_test::FixedSegmenter;
using Mode = KezFacecamBackgroundModeV1045;
using platform::vision::BgraImage;

// The raw texts serve as the JSON form too, so a changed text breaks reading of stored values.
// Matching is case-sensitive, and `next` wraps from the last case back to the first.
TEST(FacecamModes, RawTextsOrderJsonAndExactMatching) {
  EXPECT_EQ(facecam_background_mode::rawValue(Mode::cutoutNoBackground), "BG Occlusion");
  EXPECT_EQ(facecam_background_mode::rawValue(Mode::studioBlur), "BG Blur");
  EXPECT_EQ(facecam_background_mode::rawValue(Mode::fullCamera), "Full Cam");
  EXPECT_EQ(facecam_background_mode::fromRawValue("BG Blur"), Mode::studioBlur);
  EXPECT_EQ(facecam_background_mode::fromRawValue("bg blur"), std::nullopt);
  EXPECT_EQ(facecam_background_mode::next(Mode::fullCamera), Mode::cutoutNoBackground);
  EXPECT_EQ(facecam_shape::rawValue(KezFacecamShapeV1045::freeCutout), "Cutout");
  EXPECT_EQ(facecam_shape::rawValue(KezFacecamShapeV1045::circle), "Circle");
  EXPECT_EQ(facecam_shape::rawValue(KezFacecamShapeV1045::rounded), "Rounded");
  EXPECT_EQ(facecam_shape::next(KezFacecamShapeV1045::rounded), KezFacecamShapeV1045::freeCutout);
  EXPECT_EQ(facecam_shape::fromRawValue("circle"), std::nullopt);
  for (Mode mode : facecam_background_mode::allCases) {
    const nlohmann::json json = facecam_background_mode::toJson(mode);
    EXPECT_EQ(json.dump(), "\"" + std::string(facecam_background_mode::rawValue(mode)) + "\"");
    EXPECT_EQ(facecam_background_mode::fromJson(json).value(), mode);
  }
  // A string that matches no case, and a value that is not a string, both come back as a failed
  // result; neither throws.
  EXPECT_FALSE(facecam_background_mode::fromJson("Blur").ok());
  EXPECT_FALSE(facecam_shape::fromJson(3).ok());
  EXPECT_EQ(facecam_shape::fromJson("Rounded").value(), KezFacecamShapeV1045::rounded);
}

// 8 x 4: every pixel its own colour, so mirroring and blending can be followed pixel by pixel.
BgraImage camera() {
  // Blue counts columns in steps of 20 (0 to 140) and green counts rows in steps of 40 (0 to 120),
  // so no value overflows a byte. Pixel (5, 2) is blue 100, green 80, red 200.
  BgraImage image(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* p = image.at(x, y);
      p[0] = static_cast<std::uint8_t>(20 * x), p[1] = static_cast<std::uint8_t>(40 * y), p[2] = 200,
      p[3] = 255;
    }
  return image;
}

// One row of the pixel test; `name` also becomes the suffix of the generated test name, so it must
// be unique and hold only letters, digits or underscores.
struct PixelCase {
  const char* name;
  Mode mode;
  bool mirrored;
  bool segmenterFails;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class FeedPixels : public ::testing::TestWithParam<PixelCase> {};

// The person mask (4 x 1, its left two columns the person) is stretched over the frame: the camera's
// left half is the person. Mirroring moves the person, and their pixels, to the right half.
TEST_P(FeedPixels, FollowTheModeMaskAndMirroring) {
  const PixelCase& c = GetParam();
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto feed = KezCreatorCameraFeedV1045::create(
      nullptr, std::make_unique<FixedSegmenter>(4, 1, 2, calls, c.segmenterFails));
  feed->updateSettings(c.mode, c.mirrored);
  const BgraImage in = camera();
  const BgraImage out = feed->processFrame(in);
  ASSERT_EQ(out.width(), 8);
  ASSERT_EQ(out.height(), 4);
  EXPECT_EQ(*calls, c.mode == Mode::fullCamera ? 0 : 1) << "segmentation runs only when a background is cut";
  const BgraImage shown = c.mirrored ? platform::vision::mirrored(in) : in;
  const BgraImage blurred =
      platform::vision::gaussianBlurred(shown, KezCreatorCameraFeedV1045::kStudioBlurSigma);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool person = c.mirrored ? x >= 4 : x < 4;
      const std::uint8_t* got = out.at(x, y);
      const std::uint8_t* camera = shown.at(x, y);
      const std::uint8_t* expected = camera;
      std::uint8_t clear[4] = {0, 0, 0, 0};
      if (!person && !c.segmenterFails && c.mode == Mode::cutoutNoBackground) expected = clear;
      if (!person && !c.segmenterFails && c.mode == Mode::studioBlur) expected = blurred.at(x, y);
      // Pixels beside the mask's edge are a blend of both; the rule holds away from it.
      if (x == 3 || x == 4) continue;
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 1) << c.name << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FeedPixels,
                         ::testing::Values(PixelCase{"CutoutPlain", Mode::cutoutNoBackground, false, false},
                                           PixelCase{"CutoutMirrored", Mode::cutoutNoBackground, true, false},
                                           PixelCase{"BlurMirrored", Mode::studioBlur, true, false},
                                           PixelCase{"BlurPlain", Mode::studioBlur, false, false},
                                           PixelCase{"FullCamMirrored", Mode::fullCamera, true, false},
                                           PixelCase{"FullCamPlain", Mode::fullCamera, false, false},
                                           PixelCase{"FailedSegmenterShowsTheCamera",
                                                     Mode::cutoutNoBackground, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StartResult {
  bool live = false;
  std::string status;
};

StartResult startAndWait(KezCreatorCameraFeedV1045& feed) {
  auto promise = std::make_shared<std::promise<StartResult>>();
  auto future = promise->get_future();
  feed.start([promise](bool live, std::string status) { promise->set_value({live, std::move(status)}); });
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "no completion";
    return {};
  }
  return future.get();
}

TEST(FacecamFeed, StartsTheCameraOnceAndDeliversProcessedFrames) {
  auto calls = std::make_shared<CameraCalls>();
  auto feed = KezCreatorCameraFeedV1045::create(std::make_unique<CountingCamera>(calls),
                                                std::make_unique<FixedSegmenter>(160, 120, 80));
  std::promise<std::shared_ptr<const platform::canvas::Bitmap>> frame;
  std::atomic<bool> got{false};
  feed->setOnFrameReady([&](std::shared_ptr<const platform::canvas::Bitmap> image) {
    if (!got.exchange(true)) frame.set_value(std::move(image));
  });
  const StartResult first = startAndWait(*feed);
  EXPECT_TRUE(first.live);
  EXPECT_EQ(first.status, "Live Camera Active");
  auto future = frame.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const auto image = future.get();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 640);
  EXPECT_EQ(image->height(), 480);
  // Mirrored cut-out: the person (the camera's left half) shows on the right, the rest is clear.
  EXPECT_EQ(image->pixel(100, 240).alpha, 0);
  EXPECT_EQ(image->pixel(540, 240).alpha, 1);

  const StartResult second = startAndWait(*feed);
  EXPECT_TRUE(second.live);
  EXPECT_EQ(second.status, "Live Camera Active");
  EXPECT_EQ(calls->configures, 1) << "a second start reconfigures nothing";
  EXPECT_EQ(calls->starts, 1) << "a second start restarts nothing";
  feed->setOnFrameReady(nullptr);
  feed->stopAndWait();
  EXPECT_EQ(calls->stops, 1);
}

// Each row sets only the options that matter and leaves the others at their defaults. The last row
// shows that an undecided access which is granted on request ends in a live camera, like one
// granted beforehand.
TEST(FacecamFeed, StartFailuresReportTheirStudioPreviewTexts) {
  struct Case {
    platform::SyntheticCameraOptions options;
    const char* status;
  };
  const Case cases[] = {
      {{.present = false}, "No front camera detected — using Studio Preview"},
      {{.access = platform::CameraAccess::denied}, "Camera restricted — using Studio Preview"},
      {{.access = platform::CameraAccess::restricted}, "Camera restricted — using Studio Preview"},
      {{.access = platform::CameraAccess::notDetermined, .grantOnRequest = false},
       "Camera permission denied — using Studio Preview"},
      {{.access = platform::CameraAccess::notDetermined, .grantOnRequest = true}, "Live Camera Active"},
  };
  for (const Case& c : cases) {
    auto calls = std::make_shared<CameraCalls>();
    auto feed = KezCreatorCameraFeedV1045::create(std::make_unique<CountingCamera>(calls, c.options),
                                                  std::make_unique<FixedSegmenter>(4, 4, 2));
    const StartResult result = startAndWait(*feed);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.live, std::string(c.status) == "Live Camera Active");
    if (!c.options.present) {
      // The next start tries the configuration again.
      EXPECT_EQ(startAndWait(*feed).status, c.status);
      // A failed configuration is not remembered: two starts make two attempts, whereas a second
      // start after a success makes none.
      EXPECT_EQ(calls->configures, 2);
    }
    feed->stopAndWait();
  }
}

TEST(FacecamFeed, AStartOvertakenByStopLeavesTheCameraOff) {
  auto calls = std::make_shared<CameraCalls>();
  calls->holdAccess = true;
  auto feed = KezCreatorCameraFeedV1045::create(std::make_unique<CountingCamera>(calls),
                                                std::make_unique<FixedSegmenter>(4, 4, 2));
  auto promise = std::make_shared<std::promise<StartResult>>();
  auto future = promise->get_future();
  feed->start([promise](bool live, std::string status) { promise->set_value({live, std::move(status)}); });
  calls->waitUntilAccessReached();
  feed->stop();
  calls->release();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const StartResult result = future.get();
  EXPECT_FALSE(result.live);
  EXPECT_NE(result.status, "Live Camera Active");
  EXPECT_EQ(calls->starts, 0);
}

}  // namespace
