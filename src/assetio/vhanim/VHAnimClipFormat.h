#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "assetio/vhanim/KezVision3DPoseFrameV1265.h"
#include "platform/foundation/Result.h"

// The VHAnim motion clip, little-endian, no padding: a 24-byte header (magic "VHAN", version 1,
// bone count 16, frame count, fps as a float, a reserved 0) and then one 208-byte frame per pose
// (time, pelvis x y z, then joint k's Euler x y z at offset 16 + 12k for k = 0..15).

// Written little-endian this gives the bytes V, H, A, N.
inline constexpr std::uint32_t kVHAnimMagic = 0x4E414856;
inline constexpr std::uint32_t kVHAnimVersion = 1;
inline constexpr std::uint32_t kVHAnimBoneCount = 16;
inline constexpr std::uint64_t kVHAnimHeaderBytes = 24;
inline constexpr std::uint64_t kVHAnimFrameBytes = 208;

// Error codes of the domain "vhanim".
enum class VHAnimDecodeError : int {
  truncated = 1,  // shorter than the header
  badMagic = 2,
  unsupportedVersion = 3,  // a version other than 1
  badBoneCount = 4,        // a bone count other than 16
  lengthMismatch = 5,      // the length is not 24 + 208 x the frame count
};

inline constexpr std::string_view kVHAnimErrorDomain = "vhanim";

// A decoded clip; every frame holds exactly sixteen joint vectors.
struct VHAnimClip {
  float fps = 0;
  std::vector<KezVision3DPoseFrameV1265> frames;
};

// 24 + 208 x frames.size() bytes; joints past a frame's list are written as zeros, joints past the
// sixteenth are left out. The caller keeps frames.size() within the 32-bit frame count.
std::vector<std::uint8_t> encodeVHAnimClip(std::span<const KezVision3DPoseFrameV1265> frames, float fps);

// Checks the header and that the length is exactly what the frame count says before it allocates
// anything for the frames.
platform::Result<VHAnimClip> decodeVHAnimClip(std::span<const std::uint8_t> bytes);
