#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "CompressionTestSupport.h"

namespace {

using compression_test::readVector;
using compression_test::vectorDir;
using platform::lzfse::DecodeError;

// Every stream in the vector folder that must decode, by base name (NAME.lzfse -> NAME.bin).
const char* const kValidVectors[] = {"empty",           "one-byte",
                                     "short-text",      "text-4095",
                                     "text-12k",        "random-200k",
                                     "repetitive-300k", "mesh-floats-100k",
                                     "two-blocks",      "runs",
                                     "far-matches",     "handmade-uncompressed",
                                     "handmade-v1",     "handmade-lzvn-opcodes",
                                     "handmade-mixed"};

// GoogleTest accepts only letters, digits and underscores in parameter names, so the dashes of the
// file names are replaced.
std::string testName(const testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class ValidVector : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    auto stream = readVector(std::string(GetParam()) + ".lzfse");
    auto raw = readVector(std::string(GetParam()) + ".bin");
    // A skip in SetUp also prevents the test body from running, so the bodies can rely on both
    // buffers being loaded.
    if (!stream || !raw) GTEST_SKIP() << "LZFSE vectors not found in " << vectorDir();
    stream_ = std::move(*stream);
    raw_ = std::move(*raw);
  }
  // GoogleTest builds a new fixture for every test, so a body may modify these without affecting
  // the others.
  std::vector<std::uint8_t> stream_;
  std::vector<std::uint8_t> raw_;
};

TEST_P(ValidVector, DecodesByteForByteWithExactAndAmpleLimits) {
  // The exact size proves that the limit is inclusive; the second limit leaves 1 MiB of room and
  // must give the same bytes.
  for (std::uint64_t limit : {std::uint64_t{raw_.size()}, std::uint64_t{raw_.size()} + (1u << 20)}) {
    auto decoded = platform::lzfse::decode(stream_, limit);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_TRUE(decoded.value() == raw_) << "limit " << limit;
  }
}

TEST_P(ValidVector, RefusesOutputOverTheLimit) {
  // For an empty vector, size() - 1 would wrap around to the largest value and set no limit at
  // all.
  if (raw_.empty()) GTEST_SKIP() << "nothing to exceed";
  auto decoded = platform::lzfse::decode(stream_, raw_.size() - 1);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().code, static_cast<int>(DecodeError::outputTooLarge));
}

TEST_P(ValidVector, WithoutEndOfStreamBlockIsTruncated) {
  // The end block is nothing but its four magic bytes, so this removes it and leaves the data
  // blocks whole. The limit of one byte more than needed keeps outputTooLarge from being reported
  // in its place.
  stream_.resize(stream_.size() - 4);
  auto decoded = platform::lzfse::decode(stream_, raw_.size() + 1);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().code, static_cast<int>(DecodeError::truncated));
}

TEST_P(ValidVector, OurEncodingRoundTrips) {
  const std::vector<std::uint8_t> ours = platform::lzfse::encode(raw_);
  // The limit is the exact raw size, so an encoding that expands to even one byte more is refused
  // before the comparison.
  auto decoded = platform::lzfse::decode(ours, raw_.size());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_TRUE(decoded.value() == raw_);
}

INSTANTIATE_TEST_SUITE_P(Vectors, ValidVector, testing::ValuesIn(kValidVectors), testName);

// The name is the vector's base name with its dashes; the suite's name generator turns them into
// underscores.
struct CorruptCase {
  const char* name;
  DecodeError expected;
};

void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class CorruptVector : public testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptVector, IsRefusedWithItsKindOfError) {
  auto stream = readVector(std::string(GetParam().name) + ".lzfse");
  if (!stream) GTEST_SKIP() << "LZFSE vectors not found in " << vectorDir();
  // An unlimited output must not tempt the decoder into trusting a claimed size.
  auto decoded = platform::lzfse::decode(*stream, UINT64_MAX);
  ASSERT_FALSE(decoded.ok());
  // The numeric code is only meaningful together with its domain, so both are checked.
  EXPECT_EQ(decoded.error().domain, "lzfse");
  EXPECT_EQ(decoded.error().code, static_cast<int>(GetParam().expected)) << decoded.error().message;
  EXPECT_FALSE(decoded.error().message.empty());
}

// A length that claims more than the stream holds counts as truncated, just like a stream that was
// cut, because the decoder sees the same thing in both cases: the data ends first.
INSTANTIATE_TEST_SUITE_P(Vectors, CorruptVector,
                         testing::Values(CorruptCase{"corrupt-truncated", DecodeError::truncated},
                                         CorruptCase{"corrupt-bad-magic", DecodeError::badMagic},
                                         CorruptCase{"corrupt-bad-distance-bvx2", DecodeError::corruptBlock},
                                         CorruptCase{"corrupt-bad-distance-bvxn", DecodeError::corruptBlock},
                                         CorruptCase{"corrupt-oversize-length", DecodeError::truncated},
                                         CorruptCase{"corrupt-bad-freq-sum", DecodeError::corruptBlock}),
                         [](const testing::TestParamInfo<CorruptCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// Our streams of every raw vector of 4 KiB or more stay within 2 % of the reference encoder's.
TEST(LzfseCompressedSize, IsWithinTwoPercentOfTheReferenceOnLargeVectors) {
  if (!std::filesystem::is_directory(vectorDir()))
    GTEST_SKIP() << "LZFSE vectors not found in " << vectorDir();
  // Counts the vectors that were really compared, so that a folder without any large .bin file
  // fails at the end and does not pass silently.
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(vectorDir())) {
    if (entry.path().extension() != ".bin") continue;
    const std::string name = entry.path().stem().string();
    auto raw = readVector(name + ".bin");
    auto reference = readVector(name + ".lzfse");
    // Each .bin file in the folder needs a .lzfse partner, including small ones, since this check
    // comes before the size filter.
    ASSERT_TRUE(raw && reference) << name;
    if (raw->size() < 4096) continue;
    const std::size_t ours = platform::lzfse::encode(*raw).size();
    std::printf("%-24s raw %8zu  reference %8zu  ours %8zu\n", name.c_str(), raw->size(), reference->size(),
                ours);
    // For a reference of 10000 bytes ours may take up to 10200. There is no lower bound, so
    // beating the reference is fine.
    EXPECT_LE(static_cast<double>(ours), static_cast<double>(reference->size()) * 1.02) << name;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
