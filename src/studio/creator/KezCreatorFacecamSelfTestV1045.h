#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"
#include "studio/creator/StudioError.h"

// What the facecam self-test measured. The three flags report checks the self-test runs itself:
// `replayKitAvailable` that FFmpeg has the H.264 and AAC encoders the screen recorder writes
// with; `dragAndScaleClampedOK` that the bubble's scale and offset clamps give the expected
// limits (including for values that are not numbers); `micLevelMeterWorking` that the level
// meter stays within 0.18-0.73 and moves while the microphone is included, and reads 0 without it.
struct KezCreatorFacecamSelfTestReceiptV1045 {
  std::string proofPNGPath;
  double bgOcclusionTransparentRatio = 0;
  double subjectOpaqueRatio = 0;
  bool replayKitAvailable = false;
  bool dragAndScaleClampedOK = false;
  bool micLevelMeterWorking = false;

  bool operator==(const KezCreatorFacecamSelfTestReceiptV1045&) const = default;
};

nlohmann::ordered_json toJson(const KezCreatorFacecamSelfTestReceiptV1045& receipt);
platform::Result<KezCreatorFacecamSelfTestReceiptV1045> selfTestReceiptFromJson(const nlohmann::json& json);

namespace KezCreatorFacecamSelfTestV1045 {

inline constexpr std::string_view kErrorDomain = "CreatorCam";

// Proves without a camera that the facecam's cut-out works: cuts a drawn subject out with its
// mask through the facecam's own blend, measures the result and writes a 1280 x 720 proof PNG.
// Throws StudioError of kErrorDomain (1 canvas, 2 subject or mask, 3 the PNG cannot be created,
// 4 writing it fails) or the file system's error while creating the parent folder.
KezCreatorFacecamSelfTestReceiptV1045 runSelfTestAndRenderProof(const std::filesystem::path& output);

}  // namespace KezCreatorFacecamSelfTestV1045
