/*
 * Turns one player's state into a fixed 48-byte record and back. The constructor packs the two
 * booleans and the seat into one flags word, so encoding only copies finished fields to fixed
 * offsets, and decoding reads them in that same order. Nothing in the bytes describes the layout,
 * so a change to one side needs the matching change to the other.
 */
#include "studio/coop/KezCoopPlayerStatePacketV1170.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/foundation/ByteReader.h"
#include "platform/foundation/Unicode.h"

namespace {

constexpr std::string_view kDefaultCallsign = "OPERATOR";

// Moves the seat up by one so that zero can mean no seat and the result fits three bits: -1 gives
// 0, seat 2 gives 3, and 6 or more gives 7.
std::uint32_t seatBits(std::int64_t warthogSeat) {
  // Compared before adding one, so that no seat number can overflow.
  if (warthogSeat < 0) return 0;
  if (warthogSeat >= 6) return 7;
  return static_cast<std::uint32_t>(warthogSeat + 1);
}

void putU32(std::uint8_t* out, std::uint32_t value) {
  // Shifting makes the order independent of the host: 0x56484350 is written as 50 43 48 56.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putF32(std::uint8_t* out, float value) { putU32(out, std::bit_cast<std::uint32_t>(value)); }

}  // namespace

KezCoopPlayerStatePacketV1170::KezCoopPlayerStatePacketV1170(std::uint32_t seq, float3 pos, float yaw,
                                                             float voiceRMS, bool carryingCore,
                                                             bool insideMercy, std::int64_t warthogSeat,
                                                             std::string_view callsign)
    : seq(seq),
      posX(pos.x),
      posY(pos.y),
      posZ(pos.z),
      yaw(yaw),
      voiceRMS(voiceRMS),
      flags((carryingCore ? 1u : 0u) | (insideMercy ? 2u : 0u) | (seatBits(warthogSeat) << 2)),
      callsign16(platform::unicode::graphemePrefix(callsign, callsignCharacterCount)) {}

std::array<std::uint8_t, KezCoopPlayerStatePacketV1170::byteCount>
KezCoopPlayerStatePacketV1170::encodeBinary() const {
  std::array<std::uint8_t, byteCount> out{};
  putU32(&out[0], magic);
  putU32(&out[4], seq);
  putF32(&out[8], posX);
  putF32(&out[12], posY);
  putF32(&out[16], posZ);
  putF32(&out[20], yaw);
  putF32(&out[24], voiceRMS);
  putU32(&out[28], flags);
  // The array starts zeroed, so a shorter callsign is padded with zeros; one that fills all 16
  // bytes has no terminator.
  const std::size_t callsignBytes = std::min(callsign16.size(), callsignByteCount);
  std::memcpy(&out[32], callsign16.data(), callsignBytes);
  return out;
}

std::optional<KezCoopPlayerStatePacketV1170> KezCoopPlayerStatePacketV1170::decodeBinary(
    std::span<const std::uint8_t> bytes) {
  // This check is what allows the unchecked dereferences below: eight 4-byte fields and the
  // 16-byte callsign use exactly 48 bytes.
  if (bytes.size() < byteCount) return std::nullopt;
  platform::ByteReader reader(bytes.first(byteCount));
  if (*reader.readU32() != magic) return std::nullopt;

  KezCoopPlayerStatePacketV1170 packet(0, {}, 0.0f, 0.0f, false, false, -1, {});
  packet.seq = *reader.readU32();
  packet.posX = *reader.readF32();
  packet.posY = *reader.readF32();
  packet.posZ = *reader.readF32();
  packet.yaw = *reader.readF32();
  packet.voiceRMS = *reader.readF32();
  packet.flags = *reader.readU32() & 0x1Fu;

  const auto callsignField = *reader.readBytes(callsignByteCount);
  // Without a zero byte the search ends at the field's end, so a full 16-byte callsign is read
  // whole.
  const auto end = std::find(callsignField.begin(), callsignField.end(), std::uint8_t{0});
  const std::string_view raw(reinterpret_cast<const char*>(callsignField.data()),
                             static_cast<std::size_t>(end - callsignField.begin()));
  // Repair comes before the character cut because the sender may have split the last character.
  // The default callsign replaces text that is empty after repair.
  const std::string repaired = platform::unicode::repairUtf8(raw);
  packet.callsign16 = platform::unicode::graphemePrefix(repaired.empty() ? kDefaultCallsign : repaired,
                                                        callsignCharacterCount);
  return packet;
}

bool operator==(const KezCoopPlayerStatePacketV1170& a, const KezCoopPlayerStatePacketV1170& b) {
  return a.seq == b.seq && a.posX == b.posX && a.posY == b.posY && a.posZ == b.posZ && a.yaw == b.yaw &&
         a.voiceRMS == b.voiceRMS && a.flags == b.flags &&
         platform::unicode::nfcEqual(a.callsign16, b.callsign16);
}
