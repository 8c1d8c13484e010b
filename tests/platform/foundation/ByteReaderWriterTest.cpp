/*
 * Checks that the byte writer lays numbers out low byte first and that the byte reader turns the
 * same layout back into equal values. The writer tests compare against bytes written out by hand,
 * so the round trip below cannot pass merely because both sides share a mistake. The reader tests
 * then feed short, empty and oversized requests and look at the offset afterwards, because a
 * failed read must leave the position where it was.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/ByteReader.h"
#include "platform/foundation/ByteWriter.h"

namespace {

using platform::ByteReader;
using platform::ByteWriter;

TEST(ByteWriter, WritesLittleEndian) {
  ByteWriter writer;
  writer.writeBytes(std::string_view("VHAK"));
  writer.writeU32(0x01020304);
  writer.writeU16(0xBEEF);
  writer.writeI32(-2);
  writer.writeF32(1.0f);
  writer.writeU8(0x7F);
  const std::vector<std::uint8_t> expected = {'V',  'H',  'A',  'K',  0x04, 0x03, 0x02, 0x01, 0xEF, 0xBE,
                                              0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0x7F};
  EXPECT_EQ(writer.bytes(), expected);
  // Offset 4 is the 32-bit number that follows the four text bytes, so the patch replaces bytes 4
  // to 7: the low byte 0xDD goes to index 4 and the high byte 0xAA to index 7.
  writer.patchU32(4, 0xAABBCCDD);
  EXPECT_EQ(writer.bytes()[4], 0xDD);
  EXPECT_EQ(writer.bytes()[7], 0xAA);
  auto taken = writer.take();
  EXPECT_EQ(taken.size(), expected.size());
  EXPECT_TRUE(writer.bytes().empty());
}

// A patch outside the written bytes would write past the buffer in a release build; it stops
// instead, also where offset + 4 wraps around.
TEST(ByteWriter, PatchOutsideTheWrittenBytesStops) {
  // The threadsafe style runs the test binary again for each death check instead of continuing in
  // a bare fork, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ByteWriter writer;
  writer.writeU32(0);
  writer.writeU16(0);
  // Six bytes are written, so offset 2 is the last place where four bytes fit (2 + 4 = 6), and the
  // high byte 0x01 ends up at index 5.
  writer.patchU32(2, 0x01020304);
  EXPECT_EQ(writer.bytes()[5], 0x01);
  // Offset 3 would end at 7, one byte too far, and 6 starts at the very end. The maximum minus 1,
  // plus 4, wraps to 2, which a plain check of offset + 4 against the size would accept.
  for (const std::uint64_t offset :
       {std::uint64_t{3}, std::uint64_t{6}, std::numeric_limits<std::uint64_t>::max() - 1}) {
    EXPECT_DEATH(writer.patchU32(offset, 1), "patchU32 outside the written bytes") << offset;
  }
}

TEST(ByteReader, ReadsBackWhatTheWriterWrote) {
  ByteWriter writer;
  writer.writeU8(200);
  writer.writeU16(65535);
  writer.writeU32(0xDEADBEEF);
  writer.writeU64(0xE4BE20267711ull);
  writer.writeI32(std::numeric_limits<std::int32_t>::min());
  writer.writeI64(-5);
  writer.writeF32(-0.0f);
  writer.writeF64(std::numeric_limits<double>::quiet_NaN());
  writer.writeF64(1e300);
  const auto bytes = writer.take();

  ByteReader reader(bytes);
  EXPECT_EQ(reader.readU8(), 200);
  EXPECT_EQ(reader.readU16(), 65535);
  EXPECT_EQ(reader.readU32(), 0xDEADBEEFu);
  EXPECT_EQ(reader.readU64(), 0xE4BE20267711ull);
  EXPECT_EQ(reader.readI32(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(reader.readI64(), -5);
  auto negativeZero = reader.readF32();
  ASSERT_TRUE(negativeZero.has_value());
  // Negative zero compares equal to zero, so only the sign bit shows that it survived.
  EXPECT_TRUE(std::signbit(*negativeZero));
  auto nan = reader.readF64();
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_EQ(reader.readF64(), 1e300);
  EXPECT_TRUE(reader.atEnd());
}

TEST(ByteReader, ShortReadFailsAndLeavesThePositionAlone) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7};
  ByteReader reader(bytes);
  ASSERT_TRUE(reader.skip(2));
  EXPECT_FALSE(reader.readU64().has_value());
  EXPECT_EQ(reader.offset(), 2u);
  // The failed 8-byte read consumed nothing, so this one takes bytes 3, 4, 5, 6 and leaves a
  // single byte, too few for the two reads after it.
  EXPECT_EQ(reader.readU32(), 0x06050403u);
  EXPECT_FALSE(reader.readU32().has_value());
  EXPECT_FALSE(reader.readF32().has_value());
  EXPECT_EQ(reader.offset(), 6u);
  EXPECT_EQ(reader.readU8(), 7);
  EXPECT_FALSE(reader.readU8().has_value());
  EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ByteReader, HugeCountsFromOutsideNeverWrapAround) {
  const std::vector<std::uint8_t> bytes(16, 0xAB);
  ByteReader reader(bytes);
  ASSERT_TRUE(reader.skip(8));
  // Eight bytes remain, so 9 is the smallest count that must fail. 1 << 32 would become 0 if cut
  // to 32 bits, and added to offset 8 the last two wrap to 7 and 0, both of which look in range.
  for (std::uint64_t n : {std::uint64_t{9}, std::uint64_t{1} << 32, std::numeric_limits<std::uint64_t>::max(),
                          std::numeric_limits<std::uint64_t>::max() - 7}) {
    EXPECT_FALSE(reader.readBytes(n).has_value()) << n;
    EXPECT_FALSE(reader.skip(n)) << n;
    EXPECT_EQ(reader.offset(), 8u);
  }
  EXPECT_FALSE(reader.seek(17));
  EXPECT_FALSE(reader.seek(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(reader.offset(), 8u);

  auto rest = reader.readBytes(8);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(rest->size(), 8u);
  // The result points into the caller's buffer instead of a copy, so it is valid only as long as
  // that buffer.
  EXPECT_EQ(rest->data(), bytes.data() + 8);
  EXPECT_TRUE(reader.seek(16));  // the end itself is a valid position
  EXPECT_TRUE(reader.readBytes(0).has_value());
  EXPECT_TRUE(reader.seek(0));
  EXPECT_EQ(reader.remaining(), 16u);
}

TEST(ByteReader, EmptyInput) {
  ByteReader reader(std::span<const std::uint8_t>{});
  EXPECT_FALSE(reader.readU8().has_value());
  EXPECT_TRUE(reader.readBytes(0).has_value());
  EXPECT_TRUE(reader.seek(0));
  EXPECT_FALSE(reader.skip(1));
}

}  // namespace
