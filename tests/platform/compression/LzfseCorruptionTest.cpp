#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "CompressionTestSupport.h"
#include "platform/compression/Lzfse.h"

namespace {

using compression_test::readVector;
using compression_test::vectorDir;
using platform::lzfse::DecodeError;
using Bytes = std::vector<std::uint8_t>;

void appendU32(Bytes& b, std::uint32_t v) {
  // The lowest byte goes first whatever the host order, so 9 becomes 09 00 00 00.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void appendText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// A stream of one LZVN block with the given payload, closed by the end-of-stream block.
Bytes lzvnStream(std::uint32_t rawBytes, const Bytes& payload, const Bytes& before = {}) {
  // Whole blocks passed in before come first, which gives the LZVN block earlier output for its
  // matches to refer to.
  Bytes s = before;
  appendText(s, "bvxn");
  appendU32(s, rawBytes);
  // The payload size counts the opcode bytes including the end opcode, while rawBytes is only a
  // claim and may disagree with what the opcodes produce.
  appendU32(s, static_cast<std::uint32_t>(payload.size()));
  s.insert(s.end(), payload.begin(), payload.end());
  appendText(s, "bvx$");
  return s;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The end opcode is eight bytes long, 0x06 and seven zeros; the cases below also try it cut short
// and followed by a further byte.
const Bytes kEos = {0x06, 0, 0, 0, 0, 0, 0, 0};
Bytes rawBlock(const std::string& s) {
  Bytes b;
  appendText(b, "bvx-");
  appendU32(b, static_cast<std::uint32_t>(s.size()));
  appendText(b, s);
  return b;
}

std::string asText(const Bytes& b) { return {b.begin(), b.end()}; }

// When expected is set, output is not looked at. The name becomes the test's suffix and so must be
// a valid identifier fragment.
struct StreamCase {
  const char* name;
  Bytes stream;
  std::optional<DecodeError> expected;  // nothing: decodes to `output`
  std::string output;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class HandMadeStream : public testing::TestWithParam<StreamCase> {};

TEST_P(HandMadeStream, DecodesOrIsRefusedAsExpected) {
  const StreamCase& c = GetParam();
  auto decoded = platform::lzfse::decode(c.stream, 1u << 20);
  if (c.expected) {
    // The streamed text is evaluated only when the assertion fails, which is exactly when there is
    // a decoded value to read. The other branch relies on the same rule for error().
    ASSERT_FALSE(decoded.ok()) << "decoded to \"" << asText(decoded.value()) << "\"";
    EXPECT_EQ(decoded.error().code, static_cast<int>(*c.expected)) << decoded.error().message;
  } else {
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(asText(decoded.value()), c.output);
  }
}

const Bytes kAbcdefgh = {0xE8, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};  // sml_l with 8 literals

// The opcode bytes can be followed by hand. In lzvn_match_into_earlier_block, 0x18 0x02 means no
// literals, a match of 3 + 3 = 6 and distance 2, so "xyz" is followed by "yzyzyz". In the distance
// cases 0x17 is a match of 2 + 3 = 5 with a 16-bit distance: 8 literals plus 5 give the declared
// 13, so only the distance, 0 or 9 with 8 bytes written, is wrong. The last case declares 1 << 30
// bytes, beyond the caller's limit too, yet must report corruptBlock and not outputTooLarge.
INSTANTIATE_TEST_SUITE_P(
    Streams, HandMadeStream,
    testing::Values(
        StreamCase{"nothing", {}, DecodeError::truncated, ""},
        StreamCase{"partial_magic", {0x62, 0x76, 0x78}, DecodeError::truncated, ""},
        StreamCase{"lone_end_block", {0x62, 0x76, 0x78, 0x24}, std::nullopt, ""},
        StreamCase{"bytes_after_end_ignored", concat({rawBlock("hi"), {0x62, 0x76, 0x78, 0x24, 0xFF}}),
                   std::nullopt, "hi"},
        StreamCase{"unknown_magic", concat({rawBlock("hi"), {0x62, 0x76, 0x78, 0x33}}), DecodeError::badMagic,
                   ""},
        StreamCase{"raw_block_longer_than_stream",
                   {0x62, 0x76, 0x78, 0x2d, 9, 0, 0, 0, 'a', 'b'},
                   DecodeError::truncated,
                   ""},
        StreamCase{"raw_header_cut", {0x62, 0x76, 0x78, 0x2d, 9, 0}, DecodeError::truncated, ""},
        // The 16-byte example: sml_d L=2 M=6 D=2 "ab", sml_m 7, sml_l "b", end.
        StreamCase{"lzvn_example",
                   lzvnStream(16, {0x98, 0x02, 'a', 'b', 0xF7, 0xE1, 'b', 6, 0, 0, 0, 0, 0, 0, 0}),
                   std::nullopt, "abababababababab"},
        StreamCase{"lzvn_match_into_earlier_block",
                   lzvnStream(6, concat({{0x18, 0x02}, kEos}), rawBlock("xyz")), std::nullopt, "xyzyzyzyz"},
        StreamCase{"lzvn_no_output_declared", lzvnStream(0, kEos), DecodeError::corruptBlock, ""},
        StreamCase{"lzvn_undefined_opcode", lzvnStream(8, concat({kAbcdefgh, {0x1E}, kEos})),
                   DecodeError::corruptBlock, ""},
        StreamCase{"lzvn_short_end", lzvnStream(8, concat({kAbcdefgh, {0x06, 0, 0}})),
                   DecodeError::corruptBlock, ""},
        StreamCase{"lzvn_bytes_after_end", lzvnStream(8, concat({kAbcdefgh, kEos, {0x0E}})),
                   DecodeError::corruptBlock, ""},
        StreamCase{"lzvn_end_before_all_output", lzvnStream(9, concat({kAbcdefgh, kEos})),
                   DecodeError::corruptBlock, ""},
        StreamCase{"lzvn_output_past_declared", lzvnStream(7, concat({kAbcdefgh, kEos})),
                   DecodeError::corruptBlock, ""},
        StreamCase{"lzvn_match_without_distance", lzvnStream(12, concat({{0xE1, 'a', 0xF3}, kEos})),
                   DecodeError::corruptBlock, ""},
        StreamCase{"lzvn_large_match_without_distance",
                   lzvnStream(30, concat({{0xE1, 'a', 0xF0, 0x0D}, kEos})), DecodeError::corruptBlock, ""},
        StreamCase{"lzvn_zero_distance", lzvnStream(13, concat({kAbcdefgh, {0x17, 0x00, 0x00}, kEos})),
                   DecodeError::corruptBlock, ""},
        StreamCase{"lzvn_distance_past_start", lzvnStream(13, concat({kAbcdefgh, {0x17, 0x09, 0x00}, kEos})),
                   DecodeError::corruptBlock, ""},
        StreamCase{"lzvn_literals_past_payload", lzvnStream(20, {0xEF, 'a', 'b'}), DecodeError::corruptBlock,
                   ""},
        StreamCase{"lzvn_operand_past_payload", lzvnStream(20, {0xE0}), DecodeError::corruptBlock, ""},
        StreamCase{"lzvn_payload_past_stream",
                   {0x62, 0x76, 0x78, 0x6e, 1, 0, 0, 0, 200, 0, 0, 0, 0xE1},
                   DecodeError::truncated,
                   ""},
        StreamCase{"lzvn_claims_more_than_payload_can_hold", lzvnStream(1u << 30, concat({kAbcdefgh, kEos})),
                   DecodeError::corruptBlock, ""}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Field edits on the reference streams' LZFSE headers. Each edit keeps the block's overall
// length, so the damage is found by the block decoder rather than by the stream walk.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
// The get and put helpers copy in host byte order, which matches the stream's fields on
// little-endian machines. They do no bounds check, so the offset must leave room for the whole
// value.
std::uint32_t getU32(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void putU16(Bytes& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
std::uint64_t getU64(const Bytes& b, std::size_t at) {
  std::uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
void putU64(Bytes& b, std::size_t at, std::uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
// Here word is the byte offset of a 64-bit word, not an index, and width must be below 64. The
// value is not masked, so one wider than the field would spill into its neighbours. For shift 42
// and width 10 the mask is 0x3FF << 42, and the other 54 bits are kept.
void setField(Bytes& b, std::size_t word, unsigned shift, unsigned width, std::uint64_t value) {
  const std::uint64_t mask = ((std::uint64_t{1} << width) - 1) << shift;
  putU64(b, word, (getU64(b, word) & ~mask) | (value << shift));
}
std::uint64_t getField(const Bytes& b, std::size_t word, unsigned shift, unsigned width) {
  return (getU64(b, word) >> shift) & ((std::uint64_t{1} << width) - 1);
}

// The edit changes a private copy of the named vector, so cases cannot affect one another.
struct EditCase {
  const char* name;
  const char* vector;
  std::function<void(Bytes&)> edit;
  DecodeError expected;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class DamagedHeader : public testing::TestWithParam<EditCase> {};

TEST_P(DamagedHeader, IsRefused) {
  auto stream = readVector(std::string(GetParam().vector) + ".lzfse");
  // The vectors live outside the test binary, so a missing file skips the case and does not fail
  // it.
  if (!stream) GTEST_SKIP() << "LZFSE vectors not found in " << vectorDir();
  GetParam().edit(*stream);
  auto decoded = platform::lzfse::decode(*stream, 1u << 20);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().code, static_cast<int>(GetParam().expected)) << decoded.error().message;
}

// Offsets in the plain header.
constexpr std::size_t kV1Raw = 4, kV1Literals = 12, kV1Matches = 16, kV1LiteralPayload = 20,
                      kV1LmdPayload = 24, kV1LiteralBits = 28, kV1LiteralState = 32, kV1LState = 44,
                      kV1DState = 48, kV1Freq = 50;
// Words of the packed header.
constexpr std::size_t kW0 = 8, kW1 = 16, kW2 = 24;

// Moves `bytes` between the header and the literal payload so the block keeps its length.
void resizeV2Header(Bytes& b, std::int64_t bytes) {
  // A negative argument shrinks the header and grows the literal payload; the unsigned sum wraps
  // back to the right value. With -1, a header of 100 bytes becomes 99 and the payload gains one
  // byte. A positive argument needs a payload at least that large.
  setField(b, kW2, 0, 32, getField(b, kW2, 0, 32) + bytes);
  setField(b, kW0, 20, 20, getField(b, kW0, 20, 20) - bytes);
}

const auto corrupt = DecodeError::corruptBlock;

// Limits are tested just past their edge: 40004 literals is the next multiple of four after 40000,
// 10001 matches is one too many, and states 64, 256 and 1024 are the first ones outside their
// tables. v2_no_tables_but_literals cuts the header to its fixed 32 bytes and gives the rest to
// the payload. v2_payload_past_stream is different: it sets a size to its 20-bit maximum, so the
// block runs past the data and the answer is truncated.
INSTANTIATE_TEST_SUITE_P(
    Edits, DamagedHeader,
    testing::Values(
        EditCase{"v1_too_many_literals", "handmade-v1", [](Bytes& b) { putU32(b, kV1Literals, 40004); },
                 corrupt},
        EditCase{"v1_too_many_matches", "handmade-v1", [](Bytes& b) { putU32(b, kV1Matches, 10001); },
                 corrupt},
        EditCase{"v1_literal_bits_positive", "handmade-v1", [](Bytes& b) { putU32(b, kV1LiteralBits, 1); },
                 corrupt},
        EditCase{"v1_literal_bits_minus_eight", "handmade-v1",
                 [](Bytes& b) { putU32(b, kV1LiteralBits, static_cast<std::uint32_t>(-8)); }, corrupt},
        EditCase{"v1_literal_state_out_of_range", "handmade-v1",
                 [](Bytes& b) { putU16(b, kV1LiteralState, 1024); }, corrupt},
        EditCase{"v1_l_state_out_of_range", "handmade-v1", [](Bytes& b) { putU16(b, kV1LState, 64); },
                 corrupt},
        EditCase{"v1_d_state_out_of_range", "handmade-v1", [](Bytes& b) { putU16(b, kV1DState, 256); },
                 corrupt},
        EditCase{"v1_l_frequencies_over_table", "handmade-v1",
                 [](Bytes& b) { putU16(b, kV1Freq, static_cast<std::uint16_t>(b[kV1Freq] + 1)); }, corrupt},
        EditCase{"v1_fewer_literals_than_triples_use", "handmade-v1",
                 [](Bytes& b) { putU32(b, kV1Literals, getU32(b, kV1Literals) - 4); }, corrupt},
        EditCase{"v1_raw_size_short", "handmade-v1",
                 [](Bytes& b) { putU32(b, kV1Raw, getU32(b, kV1Raw) - 1); }, corrupt},
        EditCase{"v1_raw_size_long", "handmade-v1",
                 [](Bytes& b) { putU32(b, kV1Raw, getU32(b, kV1Raw) + 1); }, corrupt},
        EditCase{"v1_lmd_payload_under_eight_bytes", "handmade-v1",
                 [](Bytes& b) {
                   // The literal payload takes over all but 7 bytes of the L/M/D payload before
                   // that field is overwritten. The order matters, because the first line still
                   // needs the old size.
                   putU32(b, kV1LiteralPayload, getU32(b, kV1LiteralPayload) + getU32(b, kV1LmdPayload) - 7);
                   putU32(b, kV1LmdPayload, 7);
                 },
                 corrupt},
        EditCase{"v2_header_under_fixed_part", "text-12k", [](Bytes& b) { setField(b, kW2, 0, 32, 31); },
                 corrupt},
        EditCase{"v2_no_tables_but_literals", "text-12k",
                 [](Bytes& b) { resizeV2Header(b, 32 - static_cast<std::int64_t>(getField(b, kW2, 0, 32))); },
                 corrupt},
        EditCase{"v2_tables_run_past_header", "text-12k", [](Bytes& b) { resizeV2Header(b, -1); }, corrupt},
        EditCase{"v2_header_bytes_left_unused", "text-12k", [](Bytes& b) { resizeV2Header(b, 1); }, corrupt},
        EditCase{"v2_too_many_matches", "text-12k", [](Bytes& b) { setField(b, kW0, 40, 20, 10001); },
                 corrupt},
        EditCase{"v2_m_state_out_of_range", "text-12k", [](Bytes& b) { setField(b, kW2, 42, 10, 64); },
                 corrupt},
        EditCase{"v2_d_state_out_of_range", "text-12k", [](Bytes& b) { setField(b, kW2, 52, 10, 256); },
                 corrupt},
        EditCase{"v2_lmd_padding_bits_set", "text-12k",
                 [](Bytes& b) {
                   // The L/M/D stream's last byte carries unused top bits, which must be zero.
                   const std::size_t end =
                       getField(b, kW2, 0, 32) + getField(b, kW0, 20, 20) + getField(b, kW1, 40, 20);
                   // The field holds the bit count plus 7, so 7 would mean a full last byte.
                   // Anything lower leaves at least the top bit unused, and 0x80 then touches
                   // padding only. A failure here returns from the lambda, not from the test.
                   ASSERT_LT(getField(b, kW1, 60, 3), 7u);
                   b[end - 1] |= 0x80;
                 },
                 corrupt},
        EditCase{"v2_payload_past_stream", "text-12k", [](Bytes& b) { setField(b, kW1, 40, 20, 0xFFFFF); },
                 DecodeError::truncated},
        EditCase{"mixed_second_block_magic", "handmade-mixed", [](Bytes& b) { b[259 + 3] = 'X'; },
                 DecodeError::badMagic}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// Every cut of a stream, and every single-byte change at many places, fails cleanly or decodes;
// the sanitizer builds turn any over-read or bad write into a failure here.
TEST(DamagedStream, EveryPrefixIsRefusedAndNoByteChangeBreaksTheDecoder) {
  // The encoder uses LZFSE blocks for inputs of 4096 bytes or more and tries LZVN for short ones,
  // so the two lengths exercise both block decoders. The mixed vector is added when it is present.
  std::vector<Bytes> streams = {platform::lzfse::encode(compression_test::proseBytes(30000, 4)),
                                platform::lzfse::encode(compression_test::proseBytes(2000, 4))};
  if (auto mixed = readVector("handmade-mixed.lzfse")) streams.push_back(*mixed);
  for (const Bytes& stream : streams) {
    // The full length is left out, since that is the one cut that decodes. Each shorter prefix
    // lacks at least part of the end block.
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
      const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
      ASSERT_FALSE(platform::lzfse::decode(prefix, 1u << 20).ok()) << cut;
    }
    // The step grows with the offset: the first 64 bytes are all tried, while around offset 640 it
    // is every 11th. This keeps the headers densely covered and the number of decodes bounded.
    for (std::size_t at = 0; at < stream.size(); at += 1 + at / 64) {
      for (std::uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
        Bytes damaged = stream;
        damaged[at] ^= flip;
        auto decoded = platform::lzfse::decode(damaged, 1u << 20);
        // A changed literal can still give a well-formed stream with other contents, so success is
        // allowed and only the size limit is checked.
        if (decoded.ok()) {
          EXPECT_LE(decoded.value().size(), 1u << 20);
        }
      }
    }
  }
}

}  // namespace
