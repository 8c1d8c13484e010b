#pragma once

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// Three 32-bit floats: a position (x, y, z) or Euler angles in radians (x, y, z).
using VHAnimFloat3 = std::array<float, 3>;

// One pose: the pelvis position and the joint rotations at one moment of a clip.
struct KezVision3DPoseFrameV1265 {
  float timeSec = 0;
  VHAnimFloat3 pelvisPos{};
  // Joint k at index k. Any number is allowed; a clip stores the first sixteen and zeros for
  // missing ones.
  std::vector<VHAnimFloat3> jointEulerRad16;

  bool operator==(const KezVision3DPoseFrameV1265&) const = default;
};

// JSON under the field names, in the order above, vectors as arrays of three numbers. Floats are
// written in their shortest form; non-finite values cannot be encoded.
nlohmann::ordered_json toJson(const KezVision3DPoseFrameV1265& frame);
platform::Result<KezVision3DPoseFrameV1265> decodeVision3DPoseFrame(const nlohmann::json& value);
