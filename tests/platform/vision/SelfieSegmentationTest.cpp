#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Files.h"
#include "platform/vision/ImageFilters.h"
#include "platform/vision/PeoplePhotographs.h"
#include "platform/vision/PersonSegmenter.h"
#include "platform/vision/TfLiteModel.h"

namespace {

namespace fs = std::filesystem;
using platform::vision::BgraImage;
using platform::vision::GrayImage;

fs::path modelPath() {
  return fs::path(GLOAM_RESOURCES_DIR) / "SelfieSegmentation" / "selfie_segmentation.tflite";
}
fs::path landscapeModelPath() {
  return fs::path(GLOAM_RESOURCES_DIR) / "SelfieSegmentation" / "selfie_segmentation_landscape.tflite";
}

std::vector<std::uint8_t> modelBytes(const fs::path& path) {
  auto bytes = platform::readFile(path, 16 << 20);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

#define REQUIRE_MODEL(path) \
  if (!fs::exists(path)) GTEST_SKIP() << "no model at " << (path) << " (scripts/setup.sh fetches it)"

// The photographs' hand-marked boxes: the model keeps the people near the camera and drops the
// wall, floor and grass. Each model that is present is measured; the figures go to the log.
TEST(SelfieSegmentation, KeepsThePeopleAndDropsTheRoomOnPhotographs) {
  REQUIRE_MODEL(modelPath());
  const auto regions = visiontest::peopleRegions();
  if (!regions) GTEST_SKIP() << "no photographs in " << visiontest::peopleFolder();
  for (const fs::path& path : {modelPath(), landscapeModelPath()}) {
    if (!fs::exists(path)) continue;
    const bool square = path == modelPath();
    for (const auto& entry : (*regions)["images"]) {
      auto segmenter = platform::vision::makeModelPersonSegmenter(path);
      ASSERT_TRUE(segmenter.ok()) << segmenter.error().message;
      const std::string name = entry["file"];
      const BgraImage frame = visiontest::readPhoto(name);
      ASSERT_FALSE(frame.empty()) << name;
      const auto mask = (*segmenter)->segment(frame);
      ASSERT_TRUE(mask.has_value());
      const GrayImage full = platform::vision::scaledMask(*mask, frame.width(), frame.height());
      for (const auto& box : entry["person"]) {
        const double mean = visiontest::boxMean(box, [&](int x, int y) { return full.at(x, y); });
        std::printf("%s %s person %s: %.4f\n", path.filename().c_str(), name.c_str(), box.dump().c_str(),
                    mean);
        if (square) {
          EXPECT_GE(mean, 0.9) << name << " " << box.dump();
        }
      }
      for (const auto& box : entry["background"]) {
        const double mean = visiontest::boxMean(box, [&](int x, int y) { return full.at(x, y); });
        std::printf("%s %s background %s: %.4f\n", path.filename().c_str(), name.c_str(), box.dump().c_str(),
                    mean);
        if (square) {
          EXPECT_LE(mean, 0.05) << name << " " << box.dump();
        }
      }
    }
  }
}

// Camera noise makes the model's unsure edges flicker from frame to frame; the mask is smoothed
// over time there, so it changes less between frames than the model's own answers do.
TEST(SelfieSegmentation, SmoothsTheMaskOverTime) {
  REQUIRE_MODEL(modelPath());
  const auto regions = visiontest::peopleRegions();
  if (!regions) GTEST_SKIP() << "no photographs in " << visiontest::peopleFolder();
  const BgraImage photo = visiontest::readPhoto((*regions)["images"][0]["file"]);
  ASSERT_FALSE(photo.empty());
  auto smoothed = platform::vision::makeModelPersonSegmenter(modelPath());
  ASSERT_TRUE(smoothed.ok());
  std::uint32_t seed = 12345;
  std::optional<GrayImage> lastSmoothed, lastRaw;
  double smoothedChange = 0, rawChange = 0;
  for (int frame = 0; frame < 12; ++frame) {
    BgraImage noisy = photo;
    for (std::size_t i = 0; i < noisy.bytes().size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      if (i % 4 != 3)
        noisy.bytes()[i] =
            static_cast<std::uint8_t>(std::clamp(noisy.bytes()[i] + int(seed >> 28) - 8, 0, 255));
    }
    auto fresh = platform::vision::makeModelPersonSegmenter(modelPath());
    ASSERT_TRUE(fresh.ok());
    const auto raw = (*fresh)->segment(noisy);
    const auto mask = (*smoothed)->segment(noisy);
    ASSERT_TRUE(raw && mask);
    if (lastRaw)
      for (std::size_t i = 0; i < raw->pixels.size(); ++i) {
        rawChange += std::abs(int{raw->pixels[i]} - int{lastRaw->pixels[i]});
        smoothedChange += std::abs(int{mask->pixels[i]} - int{lastSmoothed->pixels[i]});
      }
    lastRaw = raw;
    lastSmoothed = mask;
  }
  std::printf("frame-to-frame change: model %.0f, smoothed %.0f\n", rawChange, smoothedChange);
  EXPECT_GT(rawChange, 0) << "the noise reaches the model";
  EXPECT_LT(smoothedChange, 0.7 * rawChange);
}

// A fixed picture drawn here (a lit figure on a textured room), so the regression guard needs no
// outside data.
BgraImage fixedInput() {
  BgraImage image(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      std::uint8_t* p = image.at(x, y);
      const double head = std::hypot((x - 128) / 34.0, (y - 90) / 42.0);
      const double body = std::hypot((x - 128) / 80.0, (y - 250) / 110.0);
      const bool figure = head < 1 || body < 1;
      p[0] = static_cast<std::uint8_t>(figure ? 90 + (x % 7) : 200 - y / 3);
      p[1] = static_cast<std::uint8_t>(figure ? 120 : 180 + ((x / 16 + y / 16) % 2) * 30);
      p[2] = static_cast<std::uint8_t>(figure ? 190 - y / 4 : 150);
      p[3] = 255;
    }
  return image;
}

// The mask of the fixed picture at 64 x 64 (each value the mean of a 4 x 4 block), as a PGM.
std::vector<std::uint8_t> pooled(const GrayImage& mask) {
  std::vector<std::uint8_t> out(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      int sum = 0;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) sum += mask.at(4 * x + dx, 4 * y + dy);
      out[static_cast<std::size_t>(y) * 64 + x] = static_cast<std::uint8_t>((sum + 8) / 16);
    }
  return out;
}

TEST(SelfieSegmentation, FixedInputGivesTheStoredMask) {
  REQUIRE_MODEL(modelPath());
  auto segmenter = platform::vision::makeModelPersonSegmenter(modelPath());
  ASSERT_TRUE(segmenter.ok()) << segmenter.error().message;
  const auto mask = (*segmenter)->segment(fixedInput());
  ASSERT_TRUE(mask.has_value());
  ASSERT_EQ(mask->width, 256);
  ASSERT_EQ(mask->height, 256);
  const std::vector<std::uint8_t> actual = pooled(*mask);

  const fs::path expectedPath =
      fs::path(GLOAM_SOURCE_DIR) / "tests/data/vision/selfie_segmentation_fixed_mask.pgm";
  const std::string header = "P5\n64 64\n255\n";
  std::vector<std::uint8_t> written(header.begin(), header.end());
  written.insert(written.end(), actual.begin(), actual.end());
  const fs::path actualPath = fs::path(GLOAM_TEST_ARTIFACTS_DIR) / "selfie_segmentation_fixed_mask.pgm";
  ASSERT_TRUE(platform::writeFileAtomically(actualPath, written).ok());

  const std::vector<std::uint8_t> expected = modelBytes(expectedPath);
  ASSERT_EQ(expected.size(), header.size() + actual.size())
      << "expected mask missing; actual at " << actualPath;
  int worst = 0;
  for (std::size_t i = 0; i < actual.size(); ++i)
    worst = std::max(worst, std::abs(int{actual[i]} - int{expected[header.size() + i]}));
  EXPECT_LE(worst, 2) << "largest difference, in 1/255; actual at " << actualPath;
}

// Cut short anywhere, the file is refused; with a bit flipped anywhere, the reader refuses it or
// reads a model it can run (ASan watches both); the segmenter refuses any changed file by digest.
TEST(SelfieSegmentation, RefusesDamagedModels) {
  REQUIRE_MODEL(modelPath());
  const std::vector<std::uint8_t> bytes = modelBytes(modelPath());
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(platform::vision::TfLiteModel::parse(bytes).ok());

  for (std::size_t length : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{64},
                             bytes.size() / 2, bytes.size() - 4, bytes.size() - 1}) {
    const auto truncated = platform::vision::TfLiteModel::parse(std::span(bytes).first(length));
    ASSERT_FALSE(truncated.ok()) << length;
    EXPECT_NE(truncated.error().message.find("model"), std::string::npos) << truncated.error().message;
  }

  int refused = 0, ran = 0;
  for (std::size_t at = 0; at < bytes.size(); at += bytes.size() / 509 + 1) {
    std::vector<std::uint8_t> flipped = bytes;
    flipped[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
    auto model = platform::vision::TfLiteModel::parse(flipped);
    if (!model.ok()) {
      ++refused;
      continue;
    }
    if (ran++ < 3) {
      platform::vision::TfLiteInterpreter interpreter(model.releaseValue());
      std::fill(interpreter.input().begin(), interpreter.input().end(), 0.5f);
      interpreter.run();
    }
  }
  EXPECT_GT(refused, 0);
  std::vector<std::uint8_t> identifier = bytes;
  identifier[4] ^= 1;
  EXPECT_FALSE(platform::vision::TfLiteModel::parse(identifier).ok());

  const fs::path damaged = fs::path(GLOAM_TEST_ARTIFACTS_DIR) / "selfie_segmentation_bitflip.tflite";
  std::vector<std::uint8_t> oneBit = bytes;
  oneBit[oneBit.size() / 3] ^= 0x10;
  ASSERT_TRUE(platform::writeFileAtomically(damaged, oneBit).ok());
  const auto segmenter = platform::vision::makeModelPersonSegmenter(damaged);
  ASSERT_FALSE(segmenter.ok());
  EXPECT_NE(segmenter.error().message.find("SHA-256"), std::string::npos) << segmenter.error().message;
  EXPECT_FALSE(platform::vision::makeModelPersonSegmenter("/nonexistent/model.tflite").ok());
}

}  // namespace
