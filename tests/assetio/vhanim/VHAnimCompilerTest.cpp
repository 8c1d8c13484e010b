#include "assetio/vhanim/KezVisionPoseToVHAnimCompilerV1265.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "support/TempFolder.h"

namespace {

namespace compiler = KezVisionPoseToVHAnimCompilerV1265;
namespace fs = std::filesystem;
using Frame = KezVision3DPoseFrameV1265;

// Binary mode prevents newline translation, and the stream-buffer iterators do not skip whitespace
// bytes. A file that cannot be opened gives an empty vector, which the size checks of the callers
// then report.
std::vector<std::uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts at the highest byte and shifts down to the lowest, so the result does not depend on the
// byte order of the machine: 10 00 00 00 in hex gives 16. A read past the end throws through at().
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes.at(offset + i);
  return v;
}

// Copies the bit pattern instead of converting the number: the word 0x41C00000 becomes 24.0, not
// about 1.1 billion.
float f32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  const std::uint32_t bits = u32At(bytes, offset);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Offset of joint k's Euler x in frame i.
std::size_t jointOffset(std::size_t frame, std::size_t joint) { return 24 + 208 * frame + 16 + 12 * joint; }

// Joint k gets (k + 0.25, k + 0.5, k + 0.75), so joint 3 holds 3.25, 3.5 and 3.75. The values are
// exact in float, which allows exact comparison, and differ for each joint and axis, so a
// misplaced one is noticed.
Frame frameWithJoints(int count) {
  Frame frame;
  frame.timeSec = 0.5f;
  frame.pelvisPos = {1.0f, 2.0f, 3.0f};
  for (int k = 0; k < count; ++k) {
    frame.jointEulerRad16.push_back({k + 0.25f, k + 0.5f, k + 0.75f});
  }
  return frame;
}

// The two folders above the clip do not exist yet, so the bake has to create them. The size
// follows from the layout: 24 + 30 * 208 = 6264.
TEST(VHAnimCompiler, SelfTestBakesTheOneSecondReloadClip) {
  test_support::TempFolder folder;
  const fs::path url = folder.path() / "Clips" / "Reload" / "reload.vhanim";
  const auto receipt = compiler::runSelfTestMoCapBake(url);
  EXPECT_EQ(receipt.clipName, "mocap_tactical_reload_v1265");
  EXPECT_EQ(receipt.boneCount, 16);
  EXPECT_EQ(receipt.frameCount, 30);
  EXPECT_EQ(receipt.fps, 30.0f);
  EXPECT_EQ(receipt.fileBytes, 6264);
  EXPECT_TRUE(receipt.magicValid);
  EXPECT_EQ(receipt.outputPath, url.string());

  const auto bytes = fileBytes(url);
  ASSERT_EQ(bytes.size(), 6264u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VHAN");
  EXPECT_EQ(u32At(bytes, 4), 1u);
  EXPECT_EQ(u32At(bytes, 8), 16u);
  EXPECT_EQ(u32At(bytes, 12), 30u);
  EXPECT_EQ(f32At(bytes, 16), 30.0f);
  EXPECT_EQ(u32At(bytes, 20), 0u);

  // Frame 0: time 0, pelvis at 0.94, sin 0 and cos 1.
  EXPECT_EQ(f32At(bytes, 24), 0.0f);
  EXPECT_EQ(f32At(bytes, 28), 0.0f);
  EXPECT_EQ(f32At(bytes, 32), 0.94f);
  EXPECT_EQ(f32At(bytes, 36), 0.0f);
  // At time 0 the sine terms vanish and the cosine is 1, so these reads give the constant parts of
  // the motion. They are compared exactly, unlike the later frames.
  EXPECT_EQ(f32At(bytes, jointOffset(0, 1) + 8), 0.04f);
  EXPECT_EQ(f32At(bytes, jointOffset(0, 4)), -0.45f);
  EXPECT_EQ(f32At(bytes, jointOffset(0, 4) + 4), 0.15f);
  EXPECT_EQ(f32At(bytes, jointOffset(0, 4) + 8), -0.2f);
  EXPECT_EQ(f32At(bytes, jointOffset(0, 5)), -0.32f);
  EXPECT_EQ(f32At(bytes, jointOffset(0, 5) + 4), -0.1f);
  EXPECT_EQ(f32At(bytes, jointOffset(0, 5) + 8), 0.12f);

  // Every frame against the motion worked out in double precision.
  const double pi = 3.14159265358979;
  // The 30 frames cover times 0 to 29/30; the one at 1 second, which would repeat the first, is
  // not stored. At frame 5 the sine of 60 degrees is 0.866, so the pelvis is at 0.94 + 0.0346 =
  // 0.9746 and the x angle of joint 4 is -0.753. Frame 25 has the opposite sine but the same
  // pelvis height, because the absolute value makes it rise twice per cycle.
  for (std::size_t i = 0; i < 30; ++i) {
    const double t = static_cast<double>(i) / 30.0;
    const double s = std::sin(2 * pi * t);
    const double c = std::cos(2 * pi * t);
    // The file holds floats while the reference is computed in double, so a small tolerance is
    // needed.
    EXPECT_NEAR(f32At(bytes, 24 + 208 * i), t, 1e-7) << i;
    EXPECT_NEAR(f32At(bytes, 24 + 208 * i + 8), 0.94 + 0.04 * std::fabs(s), 1e-6) << i;
    EXPECT_NEAR(f32At(bytes, jointOffset(i, 1)), 0.08 * s, 1e-6) << i;
    EXPECT_NEAR(f32At(bytes, jointOffset(i, 1) + 8), 0.04 * c, 1e-6) << i;
    EXPECT_NEAR(f32At(bytes, jointOffset(i, 4)), -0.35 * s - 0.45, 1e-6) << i;
    EXPECT_NEAR(f32At(bytes, jointOffset(i, 5)), 0.25 * s - 0.32, 1e-6) << i;
    EXPECT_NEAR(f32At(bytes, jointOffset(i, 8)), 0.22 * s, 1e-6) << i;
    EXPECT_NEAR(f32At(bytes, jointOffset(i, 9)), -0.22 * s, 1e-6) << i;
    // Joints outside the motion must hold exact zeros. The assertion is fatal so that a shifted
    // layout stops at the first mismatch instead of printing hundreds.
    for (std::size_t joint : {0, 2, 3, 6, 7, 10, 11, 12, 13, 14, 15}) {
      for (std::size_t axis = 0; axis < 3; ++axis) {
        ASSERT_EQ(f32At(bytes, jointOffset(i, joint) + 4 * axis), 0.0f) << i << " joint " << joint;
      }
    }
  }
}

TEST(VHAnimCompiler, AnEmptyClipIsJustTheHeader) {
  test_support::TempFolder folder;
  const auto receipt =
      compiler::compilePoseFramesToVHAnim("empty", {}, 24.0f, folder.path() / "empty.vhanim");
  EXPECT_EQ(receipt.frameCount, 0);
  EXPECT_EQ(receipt.fileBytes, 24);
  EXPECT_TRUE(receipt.magicValid);
  EXPECT_EQ(receipt.fps, 24.0f);
  const auto bytes = fileBytes(folder.path() / "empty.vhanim");
  // The bone count stays 16 even without frames. The rate of 24.0 has the bit pattern 0x41C00000
  // and is therefore stored as 00 00 C0 41.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'V', 'H', 'A', 'N', 1,    0,    0,    0,    16, 0, 0, 0,
                                              0,   0,   0,   0,   0x00, 0x00, 0xC0, 0x41, 0,  0, 0, 0}));
}

// The lowest byte, 0x56, is the letter V and is written first, followed by 0x48, 0x41 and 0x4E, so
// the file starts with readable letters.
TEST(VHAnimCompiler, MagicIsVHANWrittenLittleEndian) { EXPECT_EQ(compiler::magic, 0x4E414856u); }

// The number of joints in the source frame, and how many of them reach the file.
struct JointCountCase {
  int given;
  int written;
};

void PrintTo(const JointCountCase& c, std::ostream* os) { *os << c.given << " joints"; }

class VHAnimJointCounts : public testing::TestWithParam<JointCountCase> {};

TEST_P(VHAnimJointCounts, WritesSixteenJointsPaddingWithZeros) {
  const JointCountCase c = GetParam();
  test_support::TempFolder folder;
  const fs::path url = folder.path() / "joints.vhanim";
  const auto receipt = compiler::compilePoseFramesToVHAnim("joints", {frameWithJoints(c.given)}, 60.0f, url);
  // The size is 24 + 208 = 232 whatever the joint count, since each frame has room for exactly 16
  // joints.
  EXPECT_EQ(receipt.fileBytes, 232);
  const auto bytes = fileBytes(url);
  ASSERT_EQ(bytes.size(), 232u);
  EXPECT_EQ(f32At(bytes, 24), 0.5f);
  EXPECT_EQ(f32At(bytes, 28), 1.0f);
  EXPECT_EQ(f32At(bytes, 36), 3.0f);
  for (int k = 0; k < 16; ++k) {
    // Beyond the written joints all three axes must be plain zero, without the fractional offsets
    // that mark a given joint.
    const float base = k < c.written ? static_cast<float>(k) : 0.0f;
    const bool given = k < c.written;
    EXPECT_EQ(f32At(bytes, jointOffset(0, k)), given ? base + 0.25f : 0.0f) << k;
    EXPECT_EQ(f32At(bytes, jointOffset(0, k) + 4), given ? base + 0.5f : 0.0f) << k;
    EXPECT_EQ(f32At(bytes, jointOffset(0, k) + 8), given ? base + 0.75f : 0.0f) << k;
  }
}

// Covers no joints, a partial set, an exact fit and an excess. Of 20 joints the first 16 are kept
// and the last four dropped without an error.
INSTANTIATE_TEST_SUITE_P(Table, VHAnimJointCounts,
                         testing::Values(JointCountCase{0, 0}, JointCountCase{5, 5}, JointCountCase{16, 16},
                                         JointCountCase{20, 16}));

// The second clip is much shorter than the first, 232 bytes against 6264. Overwriting in place
// without truncation would leave the old tail behind, and the file size would show it.
TEST(VHAnimCompiler, BakingAgainReplacesTheFile) {
  test_support::TempFolder folder;
  const fs::path url = folder.path() / "clip.vhanim";
  compiler::runSelfTestMoCapBake(url);
  const auto receipt = compiler::compilePoseFramesToVHAnim("short", {frameWithJoints(2)}, 30.0f, url);
  EXPECT_EQ(receipt.fileBytes, 232);
  EXPECT_TRUE(receipt.magicValid);
  EXPECT_EQ(fs::file_size(url), 232u);
  // Nothing but the clip is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// Negative time and rate, infinity and a value too small for a normal float must all survive
// unchanged. NaN is left out of the comparison, as it is not equal even to itself.
TEST(VHAnimCompiler, ValuesAreWrittenAsGivenWithoutRangeChecks) {
  test_support::TempFolder folder;
  Frame odd = frameWithJoints(1);
  odd.timeSec = -3.0f;
  odd.jointEulerRad16[0] = {std::numeric_limits<float>::infinity(), -1e30f, 1e-40f};
  const auto receipt =
      compiler::compilePoseFramesToVHAnim("odd", {odd}, -12.5f, folder.path() / "odd.vhanim");
  EXPECT_TRUE(receipt.magicValid);
  const auto decoded = decodeVHAnimClip(fileBytes(folder.path() / "odd.vhanim"));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value().fps, -12.5f);
  EXPECT_EQ(decoded.value().frames[0].timeSec, -3.0f);
  EXPECT_EQ(decoded.value().frames[0].jointEulerRad16[0], odd.jointEulerRad16[0]);
}

// The obstacle is built by a plain function pointer, so the lambdas in the table must not capture
// anything; all they get is the test's folder.
struct FailureCase {
  const char* what;
  // Builds the obstacle inside the folder and returns the clip's URL.
  fs::path (*setUp)(const fs::path& folder);
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class VHAnimCompilerFailures : public testing::TestWithParam<FailureCase> {};

// The bake must throw instead of returning a receipt for a clip it could not write. FAIL() records
// the failure and returns, so the handler below does not swallow it. The exception has to carry a
// nonzero code and the path concerned.
TEST_P(VHAnimCompilerFailures, ThrowTheFileSystemsError) {
  test_support::TempFolder folder;
  const fs::path url = GetParam().setUp(folder.path());
  try {
    compiler::runSelfTestMoCapBake(url);
    FAIL() << "no error for " << GetParam().what;
  } catch (const fs::filesystem_error& error) {
    EXPECT_NE(error.code().value(), 0);
    EXPECT_FALSE(error.path1().empty());
  }
}

// The first row needs a folder created beneath a regular file, the last has a regular file as the
// direct parent. In the middle row the target is a folder with content, so it cannot be cleared
// away by removing a single entry.
INSTANTIATE_TEST_SUITE_P(Table, VHAnimCompilerFailures,
                         testing::Values(FailureCase{"a file where a folder must go",
                                                     [](const fs::path& folder) {
                                                       std::ofstream(folder / "blocker") << "x";
                                                       return folder / "blocker" / "sub" / "clip.vhanim";
                                                     }},
                                         FailureCase{"a folder where the file must go",
                                                     [](const fs::path& folder) {
                                                       fs::create_directories(folder / "clip.vhanim" /
                                                                              "inside");
                                                       return folder / "clip.vhanim";
                                                     }},
                                         FailureCase{"a file as the parent", [](const fs::path& folder) {
                                                       std::ofstream(folder / "plain") << "x";
                                                       return folder / "plain" / "clip.vhanim";
                                                     }}));

// Goes round in both directions: decoding restores the frames, and encoding those again gives the
// same bytes.
TEST(VHAnimClipFormat, DecodesWhatItEncodes) {
  const auto frames = compiler::selfTestMoCapFrames();
  const auto bytes = encodeVHAnimClip(frames, 30.0f);
  const auto clip = decodeVHAnimClip(bytes);
  ASSERT_TRUE(clip.ok()) << clip.error().message;
  EXPECT_EQ(clip.value().fps, 30.0f);
  EXPECT_EQ(clip.value().frames, frames);
  EXPECT_EQ(encodeVHAnimClip(clip.value().frames, clip.value().fps), bytes);
}

// Builds a header by hand so that a single word can be made wrong. The rate word 0x41F00000 is
// 30.0 and the last word is zero; each word is written lowest byte first, which gives 24 bytes.
std::vector<std::uint8_t> header(std::uint32_t magic, std::uint32_t version, std::uint32_t bones,
                                 std::uint32_t frames) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t word : {magic, version, bones, frames, 0x41F00000u, 0u}) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  }
  return bytes;
}

// Appends zeroed frame data without touching the frame count in the header, which is how the two
// are made to disagree.
std::vector<std::uint8_t> withFrameBytes(std::vector<std::uint8_t> bytes, std::size_t extra) {
  bytes.resize(bytes.size() + extra, 0);
  return bytes;
}

// The vector must not be empty, as pop_back would then be undefined. The one caller passes a full
// header and gets 23 bytes.
std::vector<std::uint8_t> withoutLastByte(std::vector<std::uint8_t> bytes) {
  bytes.pop_back();
  return bytes;
}

struct BrokenClipCase {
  const char* what;
  std::vector<std::uint8_t> bytes;
  VHAnimDecodeError error;
};

void PrintTo(const BrokenClipCase& c, std::ostream* os) { *os << c.what; }

class VHAnimClipFormatRefuses : public testing::TestWithParam<BrokenClipCase> {};

// Checks the error's domain and code, not just the refusal, so a clip rejected for the wrong
// reason fails the test.
TEST_P(VHAnimClipFormatRefuses, DamagedClips) {
  const BrokenClipCase& c = GetParam();
  const auto clip = decodeVHAnimClip(c.bytes);
  ASSERT_FALSE(clip.ok()) << c.what;
  EXPECT_EQ(clip.error().domain, "vhanim");
  EXPECT_EQ(clip.error().code, static_cast<int>(c.error)) << clip.error().message;
}

// Each damaged clip breaks one rule and keeps the other header words valid, so the expected error
// does not hinge on which check runs first. Two declared frames need 416 bytes but get 208; one
// declared frame needs 208 but gets 209. Data that is too long is refused just like data that is
// too short.
INSTANTIATE_TEST_SUITE_P(
    Table, VHAnimClipFormatRefuses,
    testing::Values(
        BrokenClipCase{"nothing", {}, VHAnimDecodeError::truncated},
        BrokenClipCase{"header cut short", withoutLastByte(header(kVHAnimMagic, 1, 16, 0)),
                       VHAnimDecodeError::truncated},
        BrokenClipCase{"other magic", header(0x4D484856, 1, 16, 0), VHAnimDecodeError::badMagic},
        BrokenClipCase{"version 2", header(kVHAnimMagic, 2, 16, 0), VHAnimDecodeError::unsupportedVersion},
        BrokenClipCase{"15 bones", header(kVHAnimMagic, 1, 15, 0), VHAnimDecodeError::badBoneCount},
        BrokenClipCase{"a frame short", withFrameBytes(header(kVHAnimMagic, 1, 16, 2), 208),
                       VHAnimDecodeError::lengthMismatch},
        BrokenClipCase{"a trailing byte", withFrameBytes(header(kVHAnimMagic, 1, 16, 1), 209),
                       VHAnimDecodeError::lengthMismatch},
        // The largest count would need almost 900 GB; it is refused before anything is allocated.
        BrokenClipCase{"largest frame count", header(kVHAnimMagic, 1, 16, 0xFFFFFFFFu),
                       VHAnimDecodeError::lengthMismatch}));

// The sample values are exact in binary, so the text can be compared literally. Only the two given
// joints appear in the JSON: the padding to 16 belongs to the clip file, not to this record.
TEST(VHAnimRecords, PoseFramesEncodeAsArraysAndDecodeBack) {
  const Frame frame = frameWithJoints(2);
  const auto text = platform::json::encodeCompact(toJson(frame));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(
      *text,
      R"({"timeSec":0.5,"pelvisPos":[1.0,2.0,3.0],"jointEulerRad16":[[0.25,0.5,0.75],[1.25,1.5,1.75]]})");
  const auto decoded = decodeVision3DPoseFrame(platform::json::parse(*text).value());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), frame);

  // In turn: a pelvis with two values, a string among the angles, a number in place of a triple,
  // the time as a string, and no time at all. None may be converted or filled in.
  for (const char* broken : {R"({"timeSec":0,"pelvisPos":[1,2],"jointEulerRad16":[]})",
                             R"({"timeSec":0,"pelvisPos":[1,2,3],"jointEulerRad16":[[1,2,"3"]]})",
                             R"({"timeSec":0,"pelvisPos":[1,2,3],"jointEulerRad16":[7]})",
                             R"({"timeSec":"0","pelvisPos":[1,2,3],"jointEulerRad16":[]})",
                             R"({"pelvisPos":[1,2,3],"jointEulerRad16":[]})"}) {
    EXPECT_FALSE(decodeVision3DPoseFrame(platform::json::parse(broken).value()).ok()) << broken;
  }
}

// The rate 29.97 has no exact float form. It must be written in its short form, since widening it
// to double first would print 29.969999 and further digits.
TEST(VHAnimRecords, ReceiptEncodesInFieldOrderAndDecodesBack) {
  // The receipt is filled by position, so reordering its fields would change what these values
  // mean.
  const KezVHAnimBakeReceiptV1265 receipt{"mocap", 16, 30, 29.97f, 6264, true, "/tmp/x.vhanim"};
  const auto text = platform::json::encodeCompact(toJson(receipt));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(
      *text,
      R"({"clipName":"mocap","boneCount":16,"frameCount":30,"fps":29.97,"fileBytes":6264,"magicValid":true,)"
      R"("outputPath":"/tmp/x.vhanim"})");
  const auto decoded = decodeVHAnimBakeReceipt(platform::json::parse(*text).value());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), receipt);
}

}  // namespace
