/*
 * Decodes values and slices from a byte range through one moving offset. The typed reads share a
 * single template that checks the space left, assembles the bytes and only then advances. No move
 * here takes offset_ past size(), which keeps the subtraction in remaining() from wrapping.
 */
#include "platform/foundation/ByteReader.h"

#include <bit>

namespace platform {

template <class T>
std::optional<T> ByteReader::readLittleEndian() {
  using Unsigned = std::conditional_t<
      sizeof(T) == 1, std::uint8_t,
      std::conditional_t<sizeof(T) == 2, std::uint16_t,
                         std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
  if (remaining() < sizeof(T)) return std::nullopt;
  Unsigned bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // Shifting makes the result independent of the host's byte order and alignment: 0x34, 0x12
    // reads as 0x1234. The inner cast widens the byte first, as shifts reach 56 bits for 8-byte
    // types.
    bits |= static_cast<Unsigned>(static_cast<Unsigned>(bytes_[offset_ + i]) << (8 * i));
  }
  offset_ += sizeof(T);
  return std::bit_cast<T>(bits);
}

std::optional<std::uint8_t> ByteReader::readU8() { return readLittleEndian<std::uint8_t>(); }
std::optional<std::uint16_t> ByteReader::readU16() { return readLittleEndian<std::uint16_t>(); }
std::optional<std::uint32_t> ByteReader::readU32() { return readLittleEndian<std::uint32_t>(); }
std::optional<std::uint64_t> ByteReader::readU64() { return readLittleEndian<std::uint64_t>(); }
std::optional<std::int32_t> ByteReader::readI32() { return readLittleEndian<std::int32_t>(); }
std::optional<std::int64_t> ByteReader::readI64() { return readLittleEndian<std::int64_t>(); }
std::optional<float> ByteReader::readF32() { return readLittleEndian<float>(); }
std::optional<double> ByteReader::readF64() { return readLittleEndian<double>(); }

std::optional<std::span<const std::uint8_t>> ByteReader::readBytes(std::uint64_t n) {
  // Comparing with remaining() avoids offset_ + n, which could wrap for a huge n.
  if (n > remaining()) return std::nullopt;
  auto out = bytes_.subspan(static_cast<std::size_t>(offset_), static_cast<std::size_t>(n));
  offset_ += n;
  return out;
}

bool ByteReader::skip(std::uint64_t n) {
  if (n > remaining()) return false;
  offset_ += n;
  return true;
}

bool ByteReader::seek(std::uint64_t offset) {
  if (offset > size()) return false;
  offset_ = offset;
  return true;
}

}  // namespace platform
