#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/foundation/Files.h"
#include "platform/foundation/Sha256.h"
#include "platform/foundation/StandardFolders.h"
#include "platform/vision/PersonSegmenter.h"
#include "platform/vision/TfLiteModel.h"

namespace platform::vision {

std::filesystem::path defaultSelfieSegmentationModelPath() {
  return platform::resourcesRoot() / "SelfieSegmentation" / kSelfieSegmentationFile;
}

namespace {

constexpr std::uint64_t kMaxModelBytes = 16 << 20;

class ModelPersonSegmenter final : public PersonSegmenter {
 public:
  explicit ModelPersonSegmenter(TfLiteModel model) : interpreter_(std::move(model)) {
    const auto& shape = interpreter_.model().inputTensor().shape;
    height_ = shape[1];
    width_ = shape[2];
  }

  std::optional<GrayImage> segment(const BgraImage& frame) override {
    if (frame.empty() || frame.bytes().size() != static_cast<std::size_t>(frame.width()) * frame.height() * 4)
      return std::nullopt;
    try {
      fillInput(frame);
    } catch (const cv::Exception&) {
      return std::nullopt;
    }
    interpreter_.run();
    const std::span<const float> mask = interpreter_.output();
    // Where the model is sure (near 0 or 1) its answer stands; where it is unsure the last frame's
    // value carries most of the weight, which steadies the edges from frame to frame.
    const bool havePrevious = previous_.size() == mask.size();
    previous_.resize(mask.size());
    GrayImage out(width_, height_);
    for (std::size_t i = 0; i < mask.size(); ++i) {
      const float now = std::min(std::max(mask[i], 0.0f), 1.0f);
      float value = now;
      if (havePrevious) {
        const float unsure = 1.0f - std::abs(2.0f * now - 1.0f);
        value = now + (previous_[i] - now) * (kCarry * unsure);
      }
      previous_[i] = value;
      out.pixels[i] = static_cast<std::uint8_t>(value * 255.0f + 0.5f);
    }
    return out;
  }

 private:
  static constexpr float kCarry = 0.7f;

  // The frame stretched to the model's input, as RGB in 0-1.
  void fillInput(const BgraImage& frame) {
    const cv::Mat input(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.data()));
    cv::resize(input, small_, cv::Size(width_, height_), 0, 0,
               frame.width() >= width_ && frame.height() >= height_ ? cv::INTER_AREA : cv::INTER_LINEAR);
    std::span<float> tensor = interpreter_.input();
    const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
    const std::uint8_t* bgra = small_.ptr<std::uint8_t>(0);
    for (std::size_t p = 0; p < pixels; ++p) {
      tensor[3 * p + 0] = bgra[4 * p + 2] * (1.0f / 255.0f);
      tensor[3 * p + 1] = bgra[4 * p + 1] * (1.0f / 255.0f);
      tensor[3 * p + 2] = bgra[4 * p + 0] * (1.0f / 255.0f);
    }
  }

  TfLiteInterpreter interpreter_;
  int width_ = 0;
  int height_ = 0;
  cv::Mat small_;
  std::vector<float> previous_;
};

}  // namespace

Result<std::unique_ptr<PersonSegmenter>> makeModelPersonSegmenter(const std::filesystem::path& path) {
  Result<std::vector<std::uint8_t>> bytes = platform::readFile(path, kMaxModelBytes);
  if (!bytes)
    return Error{"tflite", 2,
                 "cannot read the segmentation model " + path.string() + ": " + bytes.error().message};
  const std::string digest = platform::sha256Hex(*bytes);
  if (digest != kSelfieSegmentationSha256 && digest != kSelfieSegmentationLandscapeSha256)
    return Error{
        "tflite", 3,
        "the segmentation model " + path.string() + " is not the expected file (SHA-256 " + digest + ")"};
  Result<TfLiteModel> model = TfLiteModel::parse(*bytes);
  if (!model) return model.error();
  const TfLiteModel::Tensor& in = model->inputTensor();
  const TfLiteModel::Tensor& out = model->outputTensor();
  if (in.shape[3] != 3 || out.shape[1] != in.shape[1] || out.shape[2] != in.shape[2] || out.shape[3] != 1)
    return Error{"tflite", 4, "the segmentation model does not map an RGB image to a mask of its size"};
  return Result<std::unique_ptr<PersonSegmenter>>::success(
      std::make_unique<ModelPersonSegmenter>(model.releaseValue()));
}

}  // namespace platform::vision
