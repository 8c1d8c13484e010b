#pragma once

// Golden images: small pictures checked in beside the tests and compared with a tolerance. The
// tolerance lets through what differs between runs of one software rasteriser (a few edge pixels
// shifted, a unit of rounding) and catches a changed picture.
//
// To write the goldens afresh after an intended change, run the tests with
// GLOAM_REGENERATE_GOLDEN=1 (the same switch as the golden match record) and look at the new
// images before committing them. A failing comparison writes the actual image, the expected one
// and their difference into the test artifacts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/canvas/Bitmap.h"
#include "platform/canvas/Png.h"

namespace test_support {

struct GoldenTolerance {
  // A pixel counts as different when one of its channels is further off than this (0-255).
  int channel = 16;
  // The share of different pixels allowed.
  double differentPixelShare = 0.003;
  // The mean difference over all channels allowed (0-255).
  double meanDifference = 1.0;
};

struct GoldenComparison {
  bool sameSize = false;
  double differentPixelShare = 0;
  double meanDifference = 0;
  int largestDifference = 0;
  platform::canvas::Bitmap difference;

  bool within(const GoldenTolerance& t) const {
    return sameSize && differentPixelShare <= t.differentPixelShare && meanDifference <= t.meanDifference;
  }
};

// Compares colour channels only: the fourth byte of a frame read back from the GPU carries nothing.
inline GoldenComparison compareImages(const platform::canvas::Bitmap& actual,
                                      const platform::canvas::Bitmap& expected,
                                      const GoldenTolerance& tolerance) {
  GoldenComparison c;
  c.sameSize = actual.width() == expected.width() && actual.height() == expected.height();
  if (!c.sameSize || actual.empty()) return c;
  c.difference = platform::canvas::Bitmap(actual.width(), actual.height());
  const auto a = actual.bytes();
  const auto e = expected.bytes();
  auto d = c.difference.bytes();
  std::uint64_t sum = 0, different = 0;
  for (std::size_t p = 0; p + 3 < a.size(); p += 4) {
    int largest = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const int delta = std::abs(static_cast<int>(a[p + k]) - static_cast<int>(e[p + k]));
      sum += static_cast<std::uint64_t>(delta);
      largest = std::max(largest, delta);
    }
    c.largestDifference = std::max(c.largestDifference, largest);
    if (largest > tolerance.channel) ++different;
    // The difference picture: red where a pixel is out of tolerance, grey for smaller differences.
    const auto grey = static_cast<std::uint8_t>(std::min(255, largest * 8));
    const bool out = largest > tolerance.channel;
    d[p] = out ? 0 : grey;
    d[p + 1] = out ? 0 : grey;
    d[p + 2] = out ? 255 : grey;
    d[p + 3] = 255;
  }
  const double pixels = static_cast<double>(a.size() / 4);
  c.differentPixelShare = static_cast<double>(different) / pixels;
  c.meanDifference = static_cast<double>(sum) / (pixels * 3);
  return c;
}

inline bool regeneratingGoldens() {
  const char* value = std::getenv("GLOAM_REGENERATE_GOLDEN");
  return value != nullptr && std::string(value) == "1";
}

// The image with every pixel opaque, as it is stored and compared.
inline platform::canvas::Bitmap opaque(platform::canvas::Bitmap image) {
  auto bytes = image.bytes();
  for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
  return image;
}

// Checks `actual` against <goldenFolder>/<name>.png, or writes it there when regenerating.
inline void expectMatchesGolden(const platform::canvas::Bitmap& actualImage,
                                const std::filesystem::path& goldenFolder, const std::string& name,
                                const GoldenTolerance& tolerance = {}) {
  SCOPED_TRACE("golden " + name);
  ASSERT_FALSE(actualImage.empty());
  const platform::canvas::Bitmap actual = opaque(actualImage);
  const std::filesystem::path goldenPath = goldenFolder / (name + ".png");
  if (regeneratingGoldens()) {
    std::filesystem::create_directories(goldenFolder);
    ASSERT_TRUE(platform::canvas::writePng(goldenPath, actual).ok()) << goldenPath;
    return;
  }
  auto expected = platform::canvas::readPng(goldenPath);
  const std::filesystem::path artifacts = std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / "golden";
  std::filesystem::create_directories(artifacts);
  if (!expected) {
    (void)platform::canvas::writePng(artifacts / (name + ".actual.png"), actual);
    FAIL() << "no golden image " << goldenPath << " (" << expected.error().message
           << "); run with GLOAM_REGENERATE_GOLDEN=1 to write it";
  }
  const GoldenComparison c = compareImages(actual, expected.value(), tolerance);
  if (!c.within(tolerance)) {
    (void)platform::canvas::writePng(artifacts / (name + ".actual.png"), actual);
    (void)platform::canvas::writePng(artifacts / (name + ".expected.png"), expected.value());
    if (!c.difference.empty())
      (void)platform::canvas::writePng(artifacts / (name + ".difference.png"), c.difference);
    std::ostringstream why;
    if (!c.sameSize) {
      why << "size " << actual.width() << " x " << actual.height() << ", golden " << expected.value().width()
          << " x " << expected.value().height();
    } else {
      why << c.differentPixelShare * 100 << "% of pixels differ by more than " << tolerance.channel
          << " (allowed " << tolerance.differentPixelShare * 100 << "%), mean difference " << c.meanDifference
          << " (allowed " << tolerance.meanDifference << "), largest " << c.largestDifference;
    }
    ADD_FAILURE() << name << " differs from " << goldenPath << ": " << why.str() << "; actual, expected and "
                  << "difference written to " << artifacts;
  }
}

}  // namespace test_support
