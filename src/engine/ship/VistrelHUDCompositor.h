#pragma once

// Two image utilities of the store-submission media generator: the HUD drawn over an offscreen
// frame, so that captured frames look like what the player sees, and a PNG writer that flattens an
// image onto the HUD's backdrop and saves it without an alpha channel, as store screenshots and
// icons require. The forge's other operations live in their own files under the same namespace.
//
// Threads: the compositor lays out and paints the HUD view tree, so it runs on the main thread like
// all view work; the writer keeps no state and may run anywhere. Neither throws.

#include <filesystem>
#include <optional>

#include "assetio/image/RasterImage.h"
#include "engine/hud/VistrelHUDViewState.h"
#include "platform/canvas/Bitmap.h"
#include "platform/canvas/Color.h"

namespace VistrelSubmissionMediaForge {

// The HUD's dark backdrop; both operations fill their canvas with it before drawing.
inline constexpr platform::canvas::Color kBackdropColor = platform::canvas::Color::rgb(0.04, 0.06, 0.08);

// The HUD for `state` laid out in (frame size / scale) points with callbacks that do nothing, in
// the dark appearance (the only one our views have), painted at `scale` pixels per point over the
// frame, which itself lies over the backdrop. The result has exactly the frame's pixel size and
// every pixel is opaque; `opaqueRGB` only decides whether it carries an alpha channel at all
// (RasterAlpha::ignored) or premultiplied alpha. None for an empty frame, a scale that is not a
// positive finite number, or a HUD that cannot be painted at that size.
std::optional<RasterImage> compositeLiveSwiftUIHUD(const RasterImage& overMetalFrame,
                                                   const VistrelHUDViewState& state, double scale,
                                                   bool opaqueRGB);

// Flattens `image` onto the backdrop (translucent areas come out blended onto it) and writes it as
// an 8-bit RGB PNG without alpha, replacing the file at `url` atomically. False, with nothing
// written, for an empty image or a file that cannot be written (a missing folder included).
bool saveOpaquePNG(const RasterImage& image, const std::filesystem::path& url);

}  // namespace VistrelSubmissionMediaForge

// The renderer's offscreen frame (B, G, R, X) as the opaque image the tools and auditors take; its
// fourth byte is ignored. Empty for an empty bitmap.
RasterImage vistrelRasterImageOfFrame(const platform::canvas::Bitmap& frame);
