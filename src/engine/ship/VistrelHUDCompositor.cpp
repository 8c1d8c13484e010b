/*
 * Paints a HUD state over a rendered frame and flattens images into PNG files, with Bitmap as the
 * working form between the two. Both operations fill a canvas of the image's size with the
 * backdrop and draw the image on it through bitmapOf. The compositor then lays the HUD on top and
 * hands the pixels back through imageOf, while the PNG writer encodes them and replaces the file.
 */
#include "engine/ship/VistrelHUDCompositor.h"

#include <cmath>
#include <cstring>

#include "engine/hud/VistrelHUDView.h"
#include "platform/canvas/Canvas.h"
#include "platform/canvas/Png.h"
#include "platform/foundation/Files.h"

namespace {

using platform::canvas::Bitmap;

// The image as a premultiplied BGRA bitmap that the canvas can draw (an opaque image's padding
// byte becomes alpha 255).
Bitmap bitmapOf(const RasterImage& image) {
  Bitmap bitmap(image.width(), image.height());
  if (bitmap.empty()) return bitmap;
  const RasterImage converted = image.converted(RasterPixelFormat::bgra8, RasterAlpha::premultiplied);
  for (int y = 0; y < converted.height(); ++y) {
    const auto row = converted.row(y);
    // Copied row by row because the bitmap's stride may differ from the image's row length.
    std::memcpy(bitmap.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.stride()),
                row.data(), row.size());
  }
  return bitmap;
}

// `alpha` only labels the bytes and converts nothing, so it must match what the bitmap holds. The
// bytes are copied, so the image outlives the bitmap.
std::optional<RasterImage> imageOf(const Bitmap& bitmap, RasterAlpha alpha) {
  return RasterImage::fromBytes(bitmap.width(), bitmap.height(), bitmap.stride(), RasterPixelFormat::bgra8,
                                alpha,
                                std::vector<std::uint8_t>(bitmap.bytes().begin(), bitmap.bytes().end()));
}

}  // namespace

namespace VistrelSubmissionMediaForge {

std::optional<RasterImage> compositeLiveSwiftUIHUD(const RasterImage& overMetalFrame,
                                                   const VistrelHUDViewState& state, double scale,
                                                   bool opaqueRGB) {
  if (overMetalFrame.empty() || !std::isfinite(scale) || scale <= 0) return std::nullopt;
  const int width = overMetalFrame.width();
  const int height = overMetalFrame.height();

  const VistrelHUDView view(state, VistrelHUDCallbacks{});
  // The layout size is in points: a frame 1290 pixels wide at scale 3 is laid out 430 points wide.
  const Bitmap hud = view.renderOffscreen(platform::ui::Size{width / scale, height / scale}, scale);
  if (hud.empty()) return std::nullopt;

  Bitmap canvasPixels(width, height);
  if (canvasPixels.empty()) return std::nullopt;
  {
    platform::canvas::Canvas canvas(canvasPixels, 1.0);
    // The opaque fill keeps the result opaque: a pixel of alpha 0.5 drawn over it ends at 0.5 + 1
    // * (1 - 0.5) = 1. Labelling the alpha as ignored below therefore loses nothing.
    canvas.clear(kBackdropColor);
    const platform::canvas::Rect whole{0, 0, double(width), double(height)};
    canvas.drawBitmap(bitmapOf(overMetalFrame), whole);
    // Stretched over the frame when the point size did not round to the frame's pixels exactly.
    canvas.drawBitmap(hud, whole);
  }
  return imageOf(canvasPixels, opaqueRGB ? RasterAlpha::ignored : RasterAlpha::premultiplied);
}

bool saveOpaquePNG(const RasterImage& image, const std::filesystem::path& url) {
  if (image.empty()) return false;
  Bitmap flat(image.width(), image.height());
  if (flat.empty()) return false;
  {
    platform::canvas::Canvas canvas(flat, 1.0);
    canvas.clear(kBackdropColor);
    canvas.drawBitmap(bitmapOf(image),
                      platform::canvas::Rect{0, 0, double(image.width()), double(image.height())});
  }
  // Encoding finishes before the file is touched, so a failed encode leaves an existing file as it
  // was.
  auto encoded = platform::canvas::encodeOpaquePng(flat);
  if (!encoded) return false;
  return platform::writeFileAtomically(url, encoded.value()).ok();
}

}  // namespace VistrelSubmissionMediaForge

RasterImage vistrelRasterImageOfFrame(const Bitmap& frame) {
  auto image = imageOf(frame, RasterAlpha::ignored);
  return image ? std::move(*image) : RasterImage();
}
