#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/SimdMath.h"

// What one co-op device tells its peers about its own player, about 20 times a second. The wire
// form is exactly 48 little-endian bytes and has no version field.
struct KezCoopPlayerStatePacketV1170 {
  // "VHCP" read from the most significant byte; the wire starts with the bytes P, C, H, V.
  static constexpr std::uint32_t magic = 0x56484350;
  static constexpr std::size_t byteCount = 48;
  static constexpr std::size_t callsignByteCount = 16;
  static constexpr std::size_t callsignCharacterCount = 16;

  std::uint32_t seq = 0;
  float posX = 0.0f;
  float posY = 0.0f;
  float posZ = 0.0f;
  float yaw = 0.0f;
  float voiceRMS = 0.0f;
  // Bit 0 carrying the core, bit 1 inside Mercy, bits 2-4 the Warthog seat plus one.
  std::uint32_t flags = 0;
  // At most 16 user-perceived characters.
  std::string callsign16;

  // Numbers are stored unchanged (NaN included); the seat is clamped to -1...6 and the callsign cut
  // to its first 16 characters.
  KezCoopPlayerStatePacketV1170(std::uint32_t seq, float3 pos, float yaw, float voiceRMS, bool carryingCore,
                                bool insideMercy, std::int64_t warthogSeat, std::string_view callsign);

  bool carryingCore() const { return (flags & 1u) != 0; }
  bool insideMercy() const { return (flags & 2u) != 0; }
  // -1 when the player is in no seat.
  std::int64_t warthogSeat() const { return static_cast<std::int64_t>((flags >> 2) & 7u) - 1; }
  float3 worldPos() const { return {posX, posY, posZ}; }

  // The callsign is cut to its first 16 UTF-8 bytes, even inside a character.
  std::array<std::uint8_t, byteCount> encodeBinary() const;

  // Absent for fewer than 48 bytes or another magic; bytes after the 48th are ignored. Flag bits
  // above the seat are dropped and the callsign is repaired, never refused.
  static std::optional<KezCoopPlayerStatePacketV1170> decodeBinary(std::span<const std::uint8_t> bytes);

  // Floats compare as numbers (NaN never equal, -0 equals +0); callsigns as canonically
  // equivalent text.
  friend bool operator==(const KezCoopPlayerStatePacketV1170& a, const KezCoopPlayerStatePacketV1170& b);
};
