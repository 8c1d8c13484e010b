#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assetio/image/RasterImage.h"
#include "assetio/realism/KezPhotorealismFrameReportV1310.h"
#include "assetio/realism/KezTemporalRealismReportV1310.h"

// Measures a rendered frame on a regular grid of samples (about 240 along the shorter side) and
// flags blown highlights, washed-out or blank frames, a flat tonal range, missing-texture magenta
// and surfaces without micro detail. Stateless, synchronous and reentrant; callable from any
// thread. Nothing here throws.
namespace KezVisualPhotorealismAuditorV1310 {

// The frame's report under the given name. The image is measured as if drawn into an RGBA bitmap
// with premultiplied alpha over transparent black; an empty image is measured as an all-black
// frame.
KezPhotorealismFrameReportV1310 auditFrame(const RasterImage& cgImage, std::string_view imageName);

// auditFrame of the PNG at `url`, named after its last path component; nothing when the file
// cannot be read or decoded.
std::optional<KezPhotorealismFrameReportV1310> auditPNG(const std::filesystem::path& url);

// The violation texts for a report's measured values, in the fixed order of the checks: blow-out,
// exposure, crushed blacks, dynamic range, magenta, micro texture. Numbers are formatted like C's
// "%.1f", "%.2f" and "%.4f" with '.' whatever the process locale.
std::vector<std::string> violationsFor(const KezPhotorealismFrameReportV1310& measured);

// Judges three consecutive frames around an impact: each must pass auditFrame (named label +
// "_T0_pre", "_T1_impact", "_T2_post"), the impact frame must differ visibly from the frame before
// without jumping to an unrelated picture, the frame after must still move, and the change at
// impact must not break up into more than three large blobs in the upper half. A distance that
// cannot be measured is a violation of its own, never a pass or a frozen frame.
KezTemporalRealismReportV1310 auditTemporalSequence(const RasterImage& preFrame,
                                                    const RasterImage& impactFrame,
                                                    const RasterImage& postFrame,
                                                    std::string_view sequenceLabel);

}  // namespace KezVisualPhotorealismAuditorV1310
