/*
 * Checks the 48-byte record that carries one player's state between peers. The constructor packs
 * two booleans and a seat into the flags and shortens the callsign, encodeBinary lays the fields
 * out in little-endian order, and decodeBinary reads them back or returns nothing. The tests
 * follow records through that round trip and also change single bytes to imitate input from
 * another peer. They cover the layout, seat limits, unused flag bits, damaged text, special floats
 * and equality.
 */
#include "studio/coop/KezCoopPlayerStatePacketV1170.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Packet = KezCoopPlayerStatePacketV1170;
using Bytes = std::vector<std::uint8_t>;

// The flags of this record come to 11: the two booleans give 1 and 2, and seat 1 is stored as 1 +
// 1 = 2 in the bits from bit 2 upwards, which adds 8.
Packet selfTestRecord() {
  return Packet(42, {-17.5f, 5.5f, -71.2f}, 1.42f, 0.64f, true, true, 1, "ZORVA-M6");
}

Bytes toBytes(const std::array<std::uint8_t, Packet::byteCount>& wire) {
  return Bytes(wire.begin(), wire.end());
}

// Reads a little-endian number regardless of the host's byte order. Each byte is widened to an
// unsigned 32-bit value before its shift, so a high top byte does not land in a signed int. The
// caller must leave four bytes from the given position.
std::uint32_t u32At(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
}

// A valid wire record whose callsign field holds exactly `callsignBytes` (zero-padded).
Bytes wireWithCallsign(const Bytes& callsignBytes) {
  // Starting from a valid record keeps the magic and the other fields correct, so only the
  // callsign can affect decoding. The field runs from byte 32 to 47, so at most 16 bytes may be
  // passed in.
  Bytes wire = toBytes(selfTestRecord().encodeBinary());
  std::fill(wire.begin() + 32, wire.end(), 0);
  std::copy(callsignBytes.begin(), callsignBytes.end(), wire.begin() + 32);
  return wire;
}

Bytes utf8(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(CoopPlayerStatePacket, SelfTestRecordHasFlagsElevenAndTheDocumentedWireLayout) {
  const Packet packet = selfTestRecord();
  EXPECT_EQ(packet.flags, 11u);
  EXPECT_TRUE(packet.carryingCore());
  EXPECT_TRUE(packet.insideMercy());
  EXPECT_EQ(packet.warthogSeat(), 1);
  EXPECT_EQ(packet.worldPos(), (float3{-17.5f, 5.5f, -71.2f}));

  const Bytes wire = toBytes(packet.encodeBinary());
  ASSERT_EQ(wire.size(), 48u);
  // The magic is a number written low byte first, so its letters appear reversed on the wire.
  EXPECT_EQ(std::string(wire.begin(), wire.begin() + 4), "PCHV");
  EXPECT_EQ(u32At(wire, 4), 42u);
  EXPECT_EQ(u32At(wire, 8), std::bit_cast<std::uint32_t>(-17.5f));
  EXPECT_EQ(u32At(wire, 12), std::bit_cast<std::uint32_t>(5.5f));
  EXPECT_EQ(u32At(wire, 16), std::bit_cast<std::uint32_t>(-71.2f));
  EXPECT_EQ(u32At(wire, 20), std::bit_cast<std::uint32_t>(1.42f));
  EXPECT_EQ(u32At(wire, 24), std::bit_cast<std::uint32_t>(0.64f));
  EXPECT_EQ(u32At(wire, 28), 11u);
  // Eight letters fill half of the 16-byte field, and the rest must be zero.
  Bytes callsign = utf8("ZORVA-M6");
  callsign.resize(16, 0);
  EXPECT_EQ(Bytes(wire.begin() + 32, wire.end()), callsign);

  const auto decoded = Packet::decodeBinary(wire);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, packet);
  EXPECT_EQ(decoded->callsign16, "ZORVA-M6");
}

TEST(CoopPlayerStatePacket, SeatIsClampedIntoThreeBitsWithoutOverflow) {
  struct Case {
    std::int64_t seat;
    std::uint32_t bits;
    std::int64_t decoded;
  };
  // The seat is stored plus one, so that 0 can mean no seat: -1 becomes 0, 0 becomes 1 and 6
  // becomes 7, the largest value in three bits. Seats outside -1 to 6 take the nearest limit. The
  // clamp has to come before the addition, or the largest 64-bit seat would overflow.
  const Case cases[] = {
      {-1, 0, -1},
      {-5, 0, -1},
      {0, 1, 0},
      {6, 7, 6},
      {100, 7, 6},
      {std::numeric_limits<std::int64_t>::max(), 7, 6},
      {std::numeric_limits<std::int64_t>::min(), 0, -1},
  };
  for (const Case& c : cases) {
    const Packet packet(1, {}, 0, 0, false, false, c.seat, "A");
    // With both booleans false the flags hold nothing but the seat, shifted past the two lowest
    // bits.
    EXPECT_EQ(packet.flags, c.bits << 2) << c.seat;
    const auto decoded = Packet::decodeBinary(packet.encodeBinary());
    ASSERT_TRUE(decoded) << c.seat;
    EXPECT_EQ(decoded->warthogSeat(), c.decoded) << c.seat;
    EXPECT_FALSE(decoded->carryingCore());
    EXPECT_FALSE(decoded->insideMercy());
  }
}

TEST(CoopPlayerStatePacket, DecodingNeedsFortyEightBytesAndTheMagic) {
  const Bytes wire = toBytes(selfTestRecord().encodeBinary());
  EXPECT_FALSE(Packet::decodeBinary({}));
  // One byte short of a full record is refused, while bytes after the 48th are ignored.
  EXPECT_FALSE(Packet::decodeBinary(std::span(wire).first(47)));

  Bytes longer = wire;
  longer.resize(60, 0xAB);
  const auto fromLonger = Packet::decodeBinary(longer);
  ASSERT_TRUE(fromLonger);
  EXPECT_EQ(*fromLonger, selfTestRecord());

  // A correct length isn't enough: a record with another magic, or with the same four letters in
  // the opposite order, must be refused.
  Bytes voiceMagic = wire;
  std::memcpy(voiceMagic.data(), "CVHV", 4);
  EXPECT_FALSE(Packet::decodeBinary(voiceMagic));
  Bytes bigEndianMagic = wire;
  std::memcpy(bigEndianMagic.data(), "VHCP", 4);
  EXPECT_FALSE(Packet::decodeBinary(bigEndianMagic));
}

TEST(CoopPlayerStatePacket, FlagBitsAboveTheSeatAreSentButDroppedOnDecode) {
  Packet packet = selfTestRecord();
  // All 27 bits above the seat are set here. Encoding sends them as they are, giving 0xFFFFFFEB,
  // and decoding keeps the lowest five, which are 11 again.
  packet.flags = 0xFFFFFFE0u | 11u;
  const Bytes wire = toBytes(packet.encodeBinary());
  EXPECT_EQ(u32At(wire, 28), 0xFFFFFFEBu);
  const auto decoded = Packet::decodeBinary(wire);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->flags, 11u);
  EXPECT_EQ(*decoded, selfTestRecord());

  packet.flags = 0xFFFFFFFFu;
  // The five known bits are all set, so 1 + 2 + 7 × 4 = 31 remains.
  EXPECT_EQ(Packet::decodeBinary(packet.encodeBinary())->flags, 31u);
}

TEST(CoopPlayerStatePacket, CallsignIsCutToCharactersThenBytesAndRepairedOnDecode) {
  const std::string nineTwoByte = "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9";  // 18 bytes
  const std::string euroAfterFourteen = "ABCDEFGHIJKLMN\u20AC";                              // 17 bytes
  const std::string euroAfterFifteen = "ABCDEFGHIJKLMNO\u20AC";                              // 18 bytes
  const std::string twentyAscii = "ABCDEFGHIJKLMNOPQRST";
  std::string combining;  // 17 characters of e + U+0301, 3 bytes each
  for (int i = 0; i < 17; ++i) combining += "e\u0301";
  std::string sixteenCombining;
  for (int i = 0; i < 16; ++i) sixteenCombining += "e\u0301";

  struct Case {
    std::string callsign;
    std::string stored;
    std::string decoded;
  };
  // The constructor limits characters and the wire limits bytes, so the two results can differ.
  // Nine two-byte letters stay whole in the packet, but only eight fit into 16 bytes. After 14
  // ASCII letters two of the euro sign's three bytes fit, and that incomplete part decodes as one
  // replacement character.
  const Case cases[] = {
      {"ZORVA-M6", "ZORVA-M6", "ZORVA-M6"},
      {nineTwoByte, nineTwoByte, "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"},
      {euroAfterFourteen, euroAfterFourteen, "ABCDEFGHIJKLMN\uFFFD"},
      {euroAfterFifteen, euroAfterFifteen, "ABCDEFGHIJKLMNO\uFFFD"},
      {twentyAscii, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      // 16 characters of 3 bytes: the wire keeps five whole ones and the start of the sixth.
      {combining, sixteenCombining, "e\u0301e\u0301e\u0301e\u0301e\u0301e"},
      {"", "", "OPERATOR"},
  };
  for (const Case& c : cases) {
    const Packet packet(7, {}, 0, 0, false, false, -1, c.callsign);
    // Checked before encoding: the packet itself still holds up to 16 whole characters, and the
    // cut to 16 bytes appears only after the trip over the wire.
    EXPECT_EQ(packet.callsign16, c.stored) << c.callsign;
    const auto decoded = Packet::decodeBinary(packet.encodeBinary());
    ASSERT_TRUE(decoded) << c.callsign;
    EXPECT_EQ(decoded->callsign16, c.decoded) << c.callsign;
  }
}

TEST(CoopPlayerStatePacket, CallsignBytesFromAPeerAreReadUpToTheFirstZeroAndRepaired) {
  struct Case {
    Bytes field;
    std::string callsign;
  };
  // Text ends at the first zero, so anything behind it is ignored, and an empty result becomes
  // OPERATOR. 0xFF cannot occur in UTF-8 and turns into a replacement character. The last case
  // fills all 16 bytes without a zero, so reading must also stop at the end of the field.
  const Case cases[] = {
      {{}, "OPERATOR"},
      {{0, 'A', 'B'}, "OPERATOR"},
      {{'A', 'B', 0, 'C'}, "AB"},
      {{0xFF, 'A'}, "\uFFFDA"},
      {{0xE2, 0x82}, "\uFFFD"},  // a cut three-byte character is one replacement
      {{0xC3, 0xA9, 0xC3}, "\u00E9\uFFFD"},
      {utf8("ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLMNOP"},
  };
  for (const Case& c : cases) {
    const auto decoded = Packet::decodeBinary(wireWithCallsign(c.field));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->callsign16, c.callsign);
  }
}

TEST(CoopPlayerStatePacket, FloatsTravelBitForBitAndCompareAsNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Packet withNaN(1, {nan, -inf, -0.0f}, inf, nan, false, false, -1, "X");
  const auto decoded = Packet::decodeBinary(withNaN.encodeBinary());
  ASSERT_TRUE(decoded);
  // A NaN is unequal to itself, so the packets can't be compared directly. Encoding both again
  // compares the bits instead.
  EXPECT_EQ(decoded->encodeBinary(), withNaN.encodeBinary());
  EXPECT_TRUE(std::signbit(decoded->posZ));
  EXPECT_FALSE(withNaN == withNaN);
  EXPECT_FALSE(*decoded == withNaN);

  const Packet negativeZero(1, {-0.0f, 0, 0}, 0, 0, false, false, -1, "X");
  const Packet positiveZero(1, {0.0f, 0, 0}, 0, 0, false, false, -1, "X");
  // Equality follows number rules and takes -0 and 0 as the same, although their sign bits still
  // differ on the wire.
  EXPECT_EQ(negativeZero, positiveZero);
  EXPECT_NE(negativeZero.encodeBinary(), positiveZero.encodeBinary());
}

TEST(CoopPlayerStatePacket, EqualityCoversEveryFieldAndCanonicalCallsigns) {
  const Packet base = selfTestRecord();
  // The accented letter is one code point in the first callsign and a letter plus a combining
  // accent in the second. They are canonically equivalent, so the packets are equal despite
  // different bytes.
  EXPECT_EQ(Packet(42, base.worldPos(), 1.42f, 0.64f, true, true, 1, "CAF\u00C9"),
            Packet(42, base.worldPos(), 1.42f, 0.64f, true, true, 1, "CAFE\u0301"));
  // Each packet below differs from the base in a single value, so a field left out of the
  // comparison fails its own line.
  EXPECT_NE(Packet(43, base.worldPos(), 1.42f, 0.64f, true, true, 1, "ZORVA-M6"), base);
  EXPECT_NE(Packet(42, {-17.5f, 5.5f, -71.0f}, 1.42f, 0.64f, true, true, 1, "ZORVA-M6"), base);
  EXPECT_NE(Packet(42, base.worldPos(), 1.40f, 0.64f, true, true, 1, "ZORVA-M6"), base);
  EXPECT_NE(Packet(42, base.worldPos(), 1.42f, 0.00f, true, true, 1, "ZORVA-M6"), base);
  EXPECT_NE(Packet(42, base.worldPos(), 1.42f, 0.64f, false, true, 1, "ZORVA-M6"), base);
  EXPECT_NE(Packet(42, base.worldPos(), 1.42f, 0.64f, true, false, 1, "ZORVA-M6"), base);
  EXPECT_NE(Packet(42, base.worldPos(), 1.42f, 0.64f, true, true, 2, "ZORVA-M6"), base);
  EXPECT_NE(Packet(42, base.worldPos(), 1.42f, 0.64f, true, true, 1, "ZORVA-M7"), base);
}

TEST(CoopPlayerStatePacket, SequenceNumberKeepsAllThirtyTwoBits) {
  // This is 2^32 - 1, the largest value, which would change if any step went through a narrower or
  // signed type with range checks.
  const Packet packet(4294967295u, {}, 0, 0, false, false, -1, "X");
  const auto decoded = Packet::decodeBinary(packet.encodeBinary());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->seq, 4294967295u);
}

}  // namespace
