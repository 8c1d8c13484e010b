/*
 * Encodes pose frames into the binary clip layout and decodes them again. Both directions go
 * through the fields in the same sequence, so a change to one needs the matching change in the
 * other. The decoder reads the header, judges its fields one by one, compares the total length
 * with the frame count, and then reads the frames without further failure paths.
 */
#include "assetio/vhanim/VHAnimClipFormat.h"

#include <limits>
#include <string>

#include "platform/foundation/ByteReader.h"
#include "platform/foundation/ByteWriter.h"
#include "platform/foundation/Verify.h"

namespace {

platform::Error decodeError(VHAnimDecodeError code, std::string message) {
  return platform::makeError(std::string(kVHAnimErrorDomain), static_cast<int>(code), std::move(message));
}

// Takes 12 bytes, so a frame comes to 4 for the time, 12 for the pelvis and 16 x 12 for the
// joints: 208.
void writeFloat3(platform::ByteWriter& writer, const VHAnimFloat3& v) {
  for (float component : v) writer.writeF32(component);
}

// Only called once the length has been checked, so the reads cannot fail.
VHAnimFloat3 readFloat3(platform::ByteReader& reader) {
  VHAnimFloat3 v{};
  for (float& component : v) component = reader.readF32().value_or(0.0f);
  return v;
}

}  // namespace

std::vector<std::uint8_t> encodeVHAnimClip(std::span<const KezVision3DPoseFrameV1265> frames, float fps) {
  GLOAM_VERIFY(frames.size() <= std::numeric_limits<std::uint32_t>::max(), "too many frames for a clip");
  platform::ByteWriter writer;
  // The exact final size, worked out in 64 bits: 30 frames give 24 + 30 x 208 = 6264 bytes.
  writer.reserve(static_cast<std::size_t>(kVHAnimHeaderBytes + kVHAnimFrameBytes * frames.size()));
  writer.writeU32(kVHAnimMagic);
  writer.writeU32(kVHAnimVersion);
  writer.writeU32(kVHAnimBoneCount);
  writer.writeU32(static_cast<std::uint32_t>(frames.size()));
  writer.writeF32(fps);
  writer.writeU32(0);
  constexpr VHAnimFloat3 kZero{};
  for (const KezVision3DPoseFrameV1265& frame : frames) {
    writer.writeF32(frame.timeSec);
    writeFloat3(writer, frame.pelvisPos);
    // Runs over the fixed bone count, not the frame's own list, which keeps the stride constant. A
    // frame with three joints gets thirteen zero vectors and therefore decodes with sixteen
    // joints, unequal to the original.
    for (std::size_t joint = 0; joint < kVHAnimBoneCount; ++joint) {
      writeFloat3(writer, joint < frame.jointEulerRad16.size() ? frame.jointEulerRad16[joint] : kZero);
    }
  }
  return writer.take();
}

platform::Result<VHAnimClip> decodeVHAnimClip(std::span<const std::uint8_t> bytes) {
  using R = platform::Result<VHAnimClip>;
  platform::ByteReader reader(bytes);
  // With 24 bytes present the header reads below cannot run out, so their fallback values do not
  // come into play.
  if (reader.size() < kVHAnimHeaderBytes) {
    return R::failure(decodeError(VHAnimDecodeError::truncated, "VHAnim clip shorter than its header"));
  }
  const std::uint32_t magic = reader.readU32().value_or(0);
  const std::uint32_t version = reader.readU32().value_or(0);
  const std::uint32_t boneCount = reader.readU32().value_or(0);
  const std::uint32_t frameCount = reader.readU32().value_or(0);
  VHAnimClip clip;
  clip.fps = reader.readF32().value_or(0.0f);
  // Moves on to byte 24, where the first frame begins; the reserved value is accepted whatever it
  // is.
  reader.skip(4);  // reserved
  // The magic is judged first, so a foreign file is reported as no clip at all and not as one with
  // an odd version or bone count.
  if (magic != kVHAnimMagic) return R::failure(decodeError(VHAnimDecodeError::badMagic, "not a VHAnim clip"));
  if (version != kVHAnimVersion) {
    return R::failure(decodeError(VHAnimDecodeError::unsupportedVersion,
                                  "unsupported VHAnim version " + std::to_string(version)));
  }
  if (boneCount != kVHAnimBoneCount) {
    return R::failure(decodeError(VHAnimDecodeError::badBoneCount,
                                  "VHAnim bone count " + std::to_string(boneCount) + " is not 16"));
  }
  // At most 2^32 - 1 frames of 208 bytes: far inside 64 bits.
  const std::uint64_t expected = kVHAnimHeaderBytes + kVHAnimFrameBytes * std::uint64_t{frameCount};
  // Missing and surplus bytes are both refused: a count of 2 needs exactly 24 + 416 = 440 bytes.
  // Passing this also ties the reservation below to the real input size, so a huge count in a
  // short input allocates nothing.
  if (reader.size() != expected) {
    return R::failure(
        decodeError(VHAnimDecodeError::lengthMismatch, "VHAnim clip of " + std::to_string(reader.size()) +
                                                           " bytes, but its " + std::to_string(frameCount) +
                                                           " frames need " + std::to_string(expected)));
  }
  clip.frames.reserve(frameCount);
  for (std::uint32_t i = 0; i < frameCount; ++i) {
    KezVision3DPoseFrameV1265 frame;
    frame.timeSec = reader.readF32().value_or(0.0f);
    frame.pelvisPos = readFloat3(reader);
    frame.jointEulerRad16.reserve(kVHAnimBoneCount);
    for (std::uint32_t joint = 0; joint < kVHAnimBoneCount; ++joint)
      frame.jointEulerRad16.push_back(readFloat3(reader));
    clip.frames.push_back(std::move(frame));
  }
  return R::success(std::move(clip));
}
