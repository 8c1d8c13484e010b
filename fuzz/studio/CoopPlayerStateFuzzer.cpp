// Feeds arbitrary bytes to the co-op player-state decoder as if a peer had sent them, and checks
// that whatever it accepts encodes back to the same numbers with only the defined repairs.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/foundation/Unicode.h"
#include "studio/coop/KezCoopPlayerStatePacketV1170.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = KezCoopPlayerStatePacketV1170::decodeBinary(std::span(data, size));
  if (!decoded) return 0;
  if (decoded->flags > 31) __builtin_trap();
  if (decoded->warthogSeat() < -1 || decoded->warthogSeat() > 6) __builtin_trap();
  if (decoded->callsign16.empty() || !platform::unicode::isValidUtf8(decoded->callsign16)) __builtin_trap();
  if (platform::unicode::graphemeCount(decoded->callsign16) > 16) __builtin_trap();

  // The numeric part travels unchanged, bit for bit, apart from the dropped flag bits.
  const auto wire = decoded->encodeBinary();
  if (std::memcmp(wire.data(), data, 28) != 0) __builtin_trap();
  if (wire[28] != (data[28] & 0x1F) || wire[29] != 0 || wire[30] != 0 || wire[31] != 0) __builtin_trap();
  const auto again = KezCoopPlayerStatePacketV1170::decodeBinary(wire);
  if (!again || again->flags != decoded->flags) __builtin_trap();
  return 0;
}
