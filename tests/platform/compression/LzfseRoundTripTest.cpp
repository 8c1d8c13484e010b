#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "CompressionTestSupport.h"
#include "platform/compression/Lzfse.h"

namespace {

using compression_test::proseBytes;
using compression_test::randomBytes;
using platform::lzfse::DecodeError;

// This also reads plain size fields, not just magics. The caller must make sure four bytes are
// left at the offset.
std::uint32_t magicAt(const std::vector<std::uint8_t>& stream, std::size_t offset) {
  std::uint32_t v = 0;
  std::memcpy(&v, stream.data() + offset, 4);
  return v;
}
// These are the four magic bytes read as a little-endian number: 0x2d787662 is 62 76 78 2d in the
// stream, the text "bvx-".
constexpr std::uint32_t kRaw = 0x2d787662, kLzvn = 0x6e787662, kLzfse = 0x32787662, kEnd = 0x24787662;

// The magic of every block of one of our streams (which holds no v1 blocks), in order.
std::vector<std::uint32_t> blockKinds(const std::vector<std::uint8_t>& stream) {
  std::vector<std::uint32_t> kinds;
  std::size_t at = 0;
  // The loop condition covers only the magic. The size reads further on rely on a well-formed
  // stream, so this is meant for our encoder's output.
  while (at + 4 <= stream.size()) {
    const std::uint32_t magic = magicAt(stream, at);
    kinds.push_back(magic);
    if (magic == kRaw) {
      // A raw block has an 8-byte header and its length at offset 4; an LZVN block has a 12-byte
      // header and its payload size at offset 8.
      at += 8 + magicAt(stream, at + 4);
    } else if (magic == kLzvn) {
      at += 12 + magicAt(stream, at + 8);
    } else if (magic == kLzfse) {
      std::uint64_t w0, w1, w2;
      std::memcpy(&w0, stream.data() + at + 8, 8);
      std::memcpy(&w1, stream.data() + at + 16, 8);
      std::memcpy(&w2, stream.data() + at + 24, 8);
      // The first term is the header's own size, which varies with the packed tables. The other
      // two are the 20-bit sizes of the literal and L/M/D payloads.
      at += (w2 & 0xFFFFFFFF) + ((w0 >> 20) & 0xFFFFF) + ((w1 >> 40) & 0xFFFFF);
    } else {
      // The end block and an unknown magic both stop the walk after being recorded, so a last
      // entry equal to kEnd shows that all the sizes before it added up.
      break;
    }
  }
  return kinds;
}

std::vector<std::uint8_t> runs() {
  std::vector<std::uint8_t> out;
  compression_test::Random r(11);
  while (out.size() < 70000) out.insert(out.end(), 1 + r.below(5000), static_cast<std::uint8_t>(r.next()));
  return out;
}

// Random bytes where one chunk comes back 200000 bytes later (within reach of a match) and
// another 294000 bytes later (out of reach).
std::vector<std::uint8_t> farRepeats() {
  // The result is 306000 bytes. The random 200000 and the 6000 that are out of reach cannot be
  // compressed, so about 206000 / 306000 = 0.67 of the input remains, just under the 0.7 allowed
  // for this case.
  std::vector<std::uint8_t> out = randomBytes(200000, 5);
  out.insert(out.end(), out.begin(), out.begin() + 6000);
  out.insert(out.end(), 94000, 0);
  out.insert(out.end(), out.begin() + 6000, out.begin() + 12000);
  return out;
}

// Interleaved vertex records (position, normal, uv) of a grid, like a mesh buffer.
std::vector<std::uint8_t> meshFloats(std::size_t vertices) {
  std::vector<std::uint8_t> out(vertices * 32);
  for (std::size_t i = 0; i < vertices; ++i) {
    // The grid has 64 columns, and i / 64 is an integer division that gives the row: vertex 130
    // has u = 2 / 64 and v = 2 / 64. Everything except v repeats every 64 records, or 2048 bytes,
    // which leaves plenty of matches to find.
    const float u = static_cast<float>(i % 64) / 64.0f, v = static_cast<float>(i / 64) / 64.0f;
    const float record[8] = {std::cos(u * 6.2831853f),
                             v,
                             std::sin(u * 6.2831853f),
                             std::cos(u * 6.2831853f),
                             0.0f,
                             std::sin(u * 6.2831853f),
                             u,
                             v};
    std::memcpy(out.data() + i * 32, record, 32);
  }
  return out;
}

std::vector<std::uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// The input is held as a function, so large buffers are built only when their test runs and not
// when the cases are registered.
struct RoundTripCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> make;
  std::uint32_t firstBlock;
  double maxRatio;  // compressed size over input size
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class EncoderRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(EncoderRoundTrip, DecodesToTheInputWithTheExpectedBlockKindAndSize) {
  const std::vector<std::uint8_t> input = GetParam().make();
  const std::vector<std::uint8_t> stream = platform::lzfse::encode(input);
  const std::vector<std::uint32_t> kinds = blockKinds(stream);
  // Even an empty input gives a data block and an end block. Stopping here also keeps front() and
  // back() from being used on an empty list.
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds.front(), GetParam().firstBlock);
  EXPECT_EQ(kinds.back(), kEnd);
  // The extra 16 bytes cover the fixed cost of a stored input, 8 for the raw header and 4 for the
  // end block. Without them the empty case, 12 bytes from nothing, could not meet a ratio.
  EXPECT_LE(static_cast<double>(stream.size()), GetParam().maxRatio * static_cast<double>(input.size()) + 16);
  auto decoded = platform::lzfse::decode(stream, input.size());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  // Comparing inside EXPECT_TRUE keeps the buffer contents out of the failure message.
  EXPECT_TRUE(decoded.value() == input);
}

// The cases at 4095 and 4096 bytes pin the length at which the encoder changes from LZVN to LZFSE
// blocks. The ratio for one_long_run allows 1000000 * 0.001 + 16 = 1016 bytes.
INSTANTIATE_TEST_SUITE_P(
    Inputs, EncoderRoundTrip,
    testing::Values(RoundTripCase{"empty", [] { return std::vector<std::uint8_t>{}; }, kRaw, 1.0},
                    RoundTripCase{"one_byte", [] { return text("A"); }, kRaw, 1.0},
                    RoundTripCase{"seven_bytes", [] { return text("abcdefg"); }, kRaw, 1.0},
                    RoundTripCase{"repeated_pair", [] { return text("abababababababab"); }, kLzvn, 1.0},
                    RoundTripCase{"short_text", [] { return proseBytes(300, 1); }, kLzvn, 0.9},
                    RoundTripCase{"incompressible_short", [] { return randomBytes(1000, 2); }, kRaw, 1.0},
                    RoundTripCase{"largest_lzvn", [] { return proseBytes(4095, 3); }, kLzvn, 0.6},
                    RoundTripCase{"smallest_lzfse", [] { return proseBytes(4096, 3); }, kLzfse, 0.6},
                    RoundTripCase{"runs", runs, kLzfse, 0.02},
                    RoundTripCase{"random", [] { return randomBytes(100000, 4); }, kRaw, 1.001},
                    RoundTripCase{"large_text_many_blocks", [] { return proseBytes(3000000, 8); }, kLzfse,
                                  0.4},
                    RoundTripCase{"far_matches", farRepeats, kRaw, 0.7},
                    RoundTripCase{"mesh", [] { return meshFloats(20000); }, kLzfse, 0.5},
                    RoundTripCase{"all_byte_values",
                                  [] {
                                    std::vector<std::uint8_t> v(50000);
                                    // Since 7 is odd, i * 7 takes all 256 byte values once in each
                                    // run of 256, and i / 256 shifts every further run by one.
                                    for (std::size_t i = 0; i < v.size(); ++i)
                                      v[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
                                    return v;
                                  },
                                  kLzfse, 0.2},
                    RoundTripCase{"one_long_run", [] { return std::vector<std::uint8_t>(1000000, 0x5A); },
                                  kLzfse, 0.001}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(LzfseEncode, EmptyInputIsAZeroLengthRawBlockThenTheEnd) {
  const std::vector<std::uint8_t> expected = {0x62, 0x76, 0x78, 0x2d, 0, 0, 0, 0, 0x62, 0x76, 0x78, 0x24};
  EXPECT_EQ(platform::lzfse::encode({}), expected);
}

// Prose, random bytes and the prose again: the random part is stored raw and the repeat is
// one long match reaching back across it.
TEST(LzfseEncode, MixesRawBlocksIntoLzfseStreamsWhereTheyAreSmaller) {
  const auto prose = proseBytes(100000, 21);
  const auto noise = randomBytes(120000, 22);
  std::vector<std::uint8_t> input = prose;
  input.insert(input.end(), noise.begin(), noise.end());
  input.insert(input.end(), prose.begin(), prose.end());
  const std::vector<std::uint8_t> stream = platform::lzfse::encode(input);
  const std::vector<std::uint32_t> kinds = blockKinds(stream);
  EXPECT_EQ(kinds.front(), kLzfse);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), kRaw), kinds.end());
  EXPECT_EQ(kinds.back(), kEnd);
  // The noise may grow by 2 %, to 122400 bytes, so the second copy of the prose has to fit into
  // what is left of those 2400 bytes. That works only if it is coded as a match 220000 bytes back.
  EXPECT_LT(stream.size(), platform::lzfse::encode(prose).size() + noise.size() * 102 / 100);
  auto decoded = platform::lzfse::decode(stream, input.size());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_TRUE(decoded.value() == input);
}

TEST(LzfseDecode, OutputLimitIsHonouredForOurOwnStreams) {
  const std::vector<std::uint8_t> input = proseBytes(100000, 9);
  const std::vector<std::uint8_t> stream = platform::lzfse::encode(input);
  // One byte short is the tightest limit that must fail; the check after the loop shows that the
  // exact size is enough.
  for (std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{input.size() - 1}}) {
    auto decoded = platform::lzfse::decode(stream, limit);
    ASSERT_FALSE(decoded.ok()) << limit;
    EXPECT_EQ(decoded.error().code, static_cast<int>(DecodeError::outputTooLarge));
  }
  EXPECT_TRUE(platform::lzfse::decode(stream, input.size()).ok());
}

}  // namespace
