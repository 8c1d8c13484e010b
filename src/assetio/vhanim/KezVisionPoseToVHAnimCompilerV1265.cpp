/*
 * Writes a list of pose frames to disk as a clip and checks what was stored. A bake runs in a
 * fixed order: refuse an oversized list, create the folder, encode in memory, write, read back,
 * then fill the receipt from both the input and the stored bytes. File failures become exceptions,
 * while a mismatch in the stored bytes shows up in the receipt. The self-test feeds generated
 * frames through the same path.
 */
#include "assetio/vhanim/KezVisionPoseToVHAnimCompilerV1265.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "platform/foundation/Files.h"

namespace KezVisionPoseToVHAnimCompilerV1265 {
namespace {

// A file that grew past the clip just written by more than this is not read back whole.
constexpr std::uint64_t kReadBackSlackBytes = std::uint64_t{1} << 20;

// Bridges the error values of the platform layer to an exception; the error's code is placed in
// the generic category, where it reads as an errno.
[[noreturn]] void throwFileError(const platform::Error& error, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(error.message, path,
                                          std::error_code(error.code, std::generic_category()));
}

}  // namespace

KezVHAnimBakeReceiptV1265 compilePoseFramesToVHAnim(const std::string& clipName,
                                                    const std::vector<KezVision3DPoseFrameV1265>& frames,
                                                    float fps, const std::filesystem::path& outputURL) {
  // Tested before the disk is touched, and before encodeVHAnimClip, which treats the same excess
  // as a failed verification.
  if (frames.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("a VHAnim clip holds at most 4294967295 frames");
  }
  const std::filesystem::path folder = outputURL.parent_path();
  // A bare file name has an empty parent path, and there is then no folder to create.
  if (!folder.empty()) {
    if (auto created = platform::createDirectories(folder); !created) throwFileError(created.error(), folder);
  }
  const std::vector<std::uint8_t> bytes = encodeVHAnimClip(frames, fps);
  if (auto written = platform::writeFileAtomically(outputURL, bytes); !written) {
    throwFileError(written.error(), outputURL);
  }
  // The limit follows the size just written: a 6264-byte clip may be read back up to 1054840
  // bytes. The slack lets a somewhat longer file still be reported with its real length.
  auto readBack = platform::readFile(outputURL, bytes.size() + kReadBackSlackBytes);
  if (!readBack) throwFileError(readBack.error(), outputURL);
  const std::vector<std::uint8_t>& stored = readBack.value();

  std::uint32_t storedMagic = 0;
  // The bytes are put together lowest first, as the encoder writes them, whatever the host's byte
  // order. With fewer than four bytes nothing is indexed and the magic stays 0.
  if (stored.size() >= sizeof storedMagic) {
    storedMagic = static_cast<std::uint32_t>(stored[0]) | static_cast<std::uint32_t>(stored[1]) << 8 |
                  static_cast<std::uint32_t>(stored[2]) << 16 | static_cast<std::uint32_t>(stored[3]) << 24;
  }
  KezVHAnimBakeReceiptV1265 receipt;
  receipt.clipName = clipName;
  receipt.boneCount = kVHAnimBoneCount;
  receipt.frameCount = static_cast<std::int64_t>(frames.size());
  receipt.fps = fps;
  receipt.fileBytes = static_cast<std::int64_t>(stored.size());
  receipt.magicValid = stored.size() >= 4 && storedMagic == magic && stored.size() == bytes.size();
  receipt.outputPath = outputURL.string();
  return receipt;
}

std::vector<KezVision3DPoseFrameV1265> selfTestMoCapFrames() {
  constexpr int kFrameCount = 30;
  std::vector<KezVision3DPoseFrameV1265> frames;
  frames.reserve(kFrameCount);
  for (int i = 0; i < kFrameCount; ++i) {
    // Frame i lies at i/30 s and theta makes one full turn per second, so frame 29 stops one step
    // short of repeating frame 0.
    const float t = static_cast<float>(i) / 30.0f;
    const float theta = 2.0f * (t * 3.1415925f);
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    KezVision3DPoseFrameV1265 frame;
    frame.timeSec = t;
    // The absolute value makes the pelvis rise twice per turn, from 0.94 to at most 0.98.
    frame.pelvisPos = {0.0f, 0.94f + 0.04f * std::fabs(s), 0.0f};
    // Sixteen zero vectors come first, so the indexed writes below stay in range and the other
    // joints keep still.
    frame.jointEulerRad16.assign(16, VHAnimFloat3{0.0f, 0.0f, 0.0f});
    frame.jointEulerRad16[1] = {0.08f * s, 0.0f, 0.04f * c};
    frame.jointEulerRad16[4] = {-0.35f * s - 0.45f, 0.15f, -0.2f};
    frame.jointEulerRad16[5] = {0.25f * s - 0.32f, -0.1f, 0.12f};
    frame.jointEulerRad16[8] = {0.22f * s, 0.0f, 0.0f};
    frame.jointEulerRad16[9] = {-0.22f * s, 0.0f, 0.0f};
    frames.push_back(std::move(frame));
  }
  return frames;
}

KezVHAnimBakeReceiptV1265 runSelfTestMoCapBake(const std::filesystem::path& outputURL) {
  return compilePoseFramesToVHAnim("mocap_tactical_reload_v1265", selfTestMoCapFrames(), 30.0f, outputURL);
}

}  // namespace KezVisionPoseToVHAnimCompilerV1265
