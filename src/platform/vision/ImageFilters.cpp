#include "platform/vision/ImageFilters.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace platform::vision {

namespace {

cv::Mat view(const BgraImage& image) {
  return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.data()));
}
cv::Mat view(const GrayImage& mask) {
  return cv::Mat(mask.height, mask.width, CV_8UC1, const_cast<std::uint8_t*>(mask.pixels.data()));
}
bool valid(const BgraImage& image) {
  return !image.empty() &&
         image.bytes().size() == static_cast<std::size_t>(image.width()) * image.height() * 4;
}
bool valid(const GrayImage& mask) {
  return !mask.empty() && mask.pixels.size() == static_cast<std::size_t>(mask.width) * mask.height;
}

// v / 255 rounded to nearest, exact for every v up to 255 * 255, in shifts the compiler vectorises.
inline std::uint8_t divideBy255(std::uint32_t v) {
  // 127 gives 255 >> 8 = 0, while 128 gives (256 + 1) >> 8 = 1.
  v += 128;
  return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

}  // namespace

BgraImage mirrored(const BgraImage& image) {
  if (!valid(image)) return {};
  BgraImage out(image.width(), image.height());
  cv::Mat dst = view(out);
  cv::flip(view(image), dst, 1);
  return out;
}

GrayImage mirrored(const GrayImage& mask) {
  if (!valid(mask)) return {};
  GrayImage out(mask.width, mask.height);
  cv::Mat dst = view(out);
  cv::flip(view(mask), dst, 1);
  return out;
}

GrayImage scaledMask(const GrayImage& mask, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  GrayImage out(width, height);
  if (!valid(mask)) return out;  // nothing measured: no person anywhere
  if (mask.width == width && mask.height == height) return mask;
  cv::Mat dst = view(out);
  cv::resize(view(mask), dst, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  return out;
}

BgraImage gaussianBlurred(const BgraImage& image, double sigma) {
  if (!valid(image)) return {};
  BgraImage out(image.width(), image.height());
  cv::Mat dst = view(out);
  if (sigma <= 0) {
    view(image).copyTo(dst);
    return out;
  }
  // A wide kernel costs its width per pixel; a blur of sigma >= 8 is done on a quarter-size copy
  // with sigma / 4 and stretched back, which looks the same and costs a sixteenth.
  const int factor = sigma >= 8 && image.width() >= 16 && image.height() >= 16 ? 4 : 1;
  if (factor == 1) {
    cv::GaussianBlur(view(image), dst, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    return out;
  }
  cv::Mat small;
  cv::resize(view(image), small, cv::Size(image.width() / factor, image.height() / factor), 0, 0,
             cv::INTER_AREA);
  cv::GaussianBlur(small, small, cv::Size(0, 0), sigma / factor, sigma / factor, cv::BORDER_REPLICATE);
  cv::resize(small, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
  return out;
}

BgraImage blendWithMask(const BgraImage& input, const BgraImage& background, const GrayImage& mask) {
  if (!valid(input) || !valid(background) || !valid(mask) || background.width() != input.width() ||
      background.height() != input.height() || mask.width != input.width() || mask.height != input.height())
    return {};
  BgraImage out(input.width(), input.height());
  const std::size_t n = static_cast<std::size_t>(input.width()) * input.height() * 4;
  const std::uint8_t* in = input.data();
  const std::uint8_t* bg = background.data();
  const std::uint8_t* m = mask.pixels.data();
  std::uint8_t* o = out.data();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t a = m[i >> 2];
    o[i] = divideBy255(in[i] * a + bg[i] * (255u - a));
  }
  return out;
}

BgraImage cutOut(const BgraImage& input, const GrayImage& mask) {
  if (!valid(input) || !valid(mask) || mask.width != input.width() || mask.height != input.height())
    return {};
  BgraImage out(input.width(), input.height());
  const std::size_t n = static_cast<std::size_t>(input.width()) * input.height() * 4;
  const std::uint8_t* in = input.data();
  const std::uint8_t* m = mask.pixels.data();
  std::uint8_t* o = out.data();
  for (std::size_t i = 0; i < n; ++i) o[i] = divideBy255(in[i] * static_cast<std::uint32_t>(m[i >> 2]));
  return out;
}

}  // namespace platform::vision
