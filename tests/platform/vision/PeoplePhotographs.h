#pragma once

// The photographs of people in the shared test data (people/README.md) and their hand-marked
// boxes, for the segmentation tests of the vision layer and of the facecam feed.

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "platform/vision/Images.h"

namespace visiontest {

inline std::filesystem::path peopleFolder() { return std::filesystem::path(GLOAM_TESTDATA_DIR) / "people"; }

// regions.json, or nothing when the test data is absent.
inline std::optional<nlohmann::json> peopleRegions() {
  std::ifstream file(peopleFolder() / "regions.json");
  if (!file) return std::nullopt;
  return nlohmann::json::parse(file);
}

// A photograph as an opaque BGRA camera frame (empty when it cannot be read).
inline platform::vision::BgraImage readPhoto(const std::string& name) {
  const cv::Mat image = cv::imread((peopleFolder() / name).string(), cv::IMREAD_COLOR);
  if (image.empty()) return {};
  cv::Mat bgra;
  cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
  platform::vision::BgraImage out(bgra.cols, bgra.rows);
  std::copy(bgra.data, bgra.data + out.bytes().size(), out.bytes().begin());
  return out;
}

// Mean of value(x, y) / 255 over a box [x0, y0, x1, y1] (x1, y1 exclusive).
template <class Value>
double boxMean(const nlohmann::json& box, Value value) {
  const int x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += value(x, y);
  return sum / 255.0 / ((x1 - x0) * (y1 - y0));
}

}  // namespace visiontest
