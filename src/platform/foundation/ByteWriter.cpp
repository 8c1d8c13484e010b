/*
 * Writes floating-point values as their bit patterns through the integer path, and patches bytes
 * already written.
 */
#include "platform/foundation/ByteWriter.h"

#include <bit>
#include <utility>

#include "platform/foundation/Verify.h"

namespace platform {

void ByteWriter::writeF32(float value) { writeLittleEndian(std::bit_cast<std::uint32_t>(value), 4); }

void ByteWriter::writeF64(double value) { writeLittleEndian(std::bit_cast<std::uint64_t>(value), 8); }

void ByteWriter::patchU32(std::uint64_t offset, std::uint32_t value) {
  // The first test keeps the subtraction from wrapping. With 10 bytes written, 6 is the last valid
  // offset.
  GLOAM_VERIFY(offset <= size() && size() - offset >= 4, "patchU32 outside the written bytes");
  for (int i = 0; i < 4; ++i) {
    bytes_[static_cast<std::size_t>(offset) + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace platform
