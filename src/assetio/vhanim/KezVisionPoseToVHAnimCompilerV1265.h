#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assetio/vhanim/KezVHAnimBakeReceiptV1265.h"
#include "assetio/vhanim/KezVision3DPoseFrameV1265.h"
#include "assetio/vhanim/VHAnimClipFormat.h"

// Bakes pose frames into VHAnim clip files (see VHAnimClipFormat.h), reads each file back and
// reports whether it checks out. Synchronous on the caller's thread; no state.
namespace KezVisionPoseToVHAnimCompilerV1265 {

inline constexpr std::uint32_t magic = kVHAnimMagic;

// Creates the clip's folder with its parents, writes the clip atomically, reads it back and
// returns the receipt. Throws std::filesystem::filesystem_error (with the errno of the failing
// call) when the folder cannot be created or the file cannot be written or read back, and
// std::length_error for more frames than the 32-bit frame count can hold. A file that reads back
// with another magic or length is no error: the receipt says magicValid false.
KezVHAnimBakeReceiptV1265 compilePoseFramesToVHAnim(const std::string& clipName,
                                                    const std::vector<KezVision3DPoseFrameV1265>& frames,
                                                    float fps, const std::filesystem::path& outputURL);

// Bakes the one-second procedural clip "mocap_tactical_reload_v1265" (30 frames at 30 fps, 6264
// bytes) to `outputURL`; throws what compilePoseFramesToVHAnim throws.
KezVHAnimBakeReceiptV1265 runSelfTestMoCapBake(const std::filesystem::path& outputURL);

// The self-test clip's frames.
std::vector<KezVision3DPoseFrameV1265> selfTestMoCapFrames();

}  // namespace KezVisionPoseToVHAnimCompilerV1265
